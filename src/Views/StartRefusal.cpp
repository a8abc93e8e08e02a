#include "Views/StartRefusal.h"

#include <QGuiApplication>
#include <QMessageBox>

namespace tandrel::views {

void showStartRefusal(const std::string& reason) { showLaunchRefusal("Tandrel could not start.", reason); }

void showLaunchRefusal(const std::string& headline, const std::string& details) {
    if (QGuiApplication::platformName() != "xcb") return;
    QMessageBox box(QMessageBox::Critical, "Tandrel", QString::fromStdString(headline), QMessageBox::Ok);
    box.setInformativeText(QString::fromStdString(details));
    // Above the program's own floating windows, which would otherwise hide it.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

}  // namespace tandrel::views
