/*
 * Opens only absolute https addresses with a host in the desktop browser; anything else is logged
 * and refused with false.
 */
#include "Linux/Qt/QtURLOpener.h"

#include <QDesktopServices>
#include <QUrl>

#include "Logging/Logger.h"

namespace tandrel::platform {

bool QtURLOpener::openInBrowser(const std::string& url) {
    // Strict parsing makes a malformed address invalid instead of repairing it.
    QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    if (!address.isValid() || address.scheme() != "https" || address.host().isEmpty()) {
        Logger(LogCategory::app).error("Refused to open an address that is not https");
        return false;
    }
    return QDesktopServices::openUrl(address);
}

}  // namespace tandrel::platform
