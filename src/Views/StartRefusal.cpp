#include "Views/StartRefusal.h"

#include <QGuiApplication>
#include <QMessageBox>

namespace tandrel::views {

void showStartRefusal(const std::string& reason) {
    if (QGuiApplication::platformName() != "xcb") return;
    QMessageBox box(QMessageBox::Critical, "Tandrel", "Tandrel could not start.", QMessageBox::Ok);
    box.setInformativeText(QString::fromStdString(reason));
    box.exec();
}

}  // namespace tandrel::views
