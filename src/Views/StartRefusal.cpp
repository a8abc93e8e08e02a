#include "Views/StartRefusal.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>

namespace tandrel::views {

void showStartRefusal(const std::string& reason) { showLaunchRefusal("Tandrel could not start.", reason); }

void showLaunchRefusal(const std::string& headline, const std::string& details) {
    if (QGuiApplication::platformName() != "xcb") return;
    launchRefusalBox(headline, details)->exec();
}

std::unique_ptr<QMessageBox> launchRefusalBox(const std::string& headline, const std::string& details) {
    auto box = std::make_unique<QMessageBox>(QMessageBox::Critical, "Tandrel", QString::fromStdString(headline),
                                             QMessageBox::Ok);
    box->setInformativeText(QString::fromStdString(details));
    // Each label of the box: the box's own text format leaves the informative text's
    // label automatic.
    for (auto* label : box->findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
    // Above the program's own floating windows, which would otherwise hide it.
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    return box;
}

}  // namespace tandrel::views
