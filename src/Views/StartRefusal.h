#pragma once

#include <memory>
#include <string>

class QMessageBox;

namespace tandrel::views {

// Tells the user why the program does not start, in a message box, where the program
// runs on a desktop (not on Qt's offscreen platform); returns once it is closed.
void showStartRefusal(const std::string& reason);
// The same for a launch that ends without doing what it was asked: `headline` above
// its details.
void showLaunchRefusal(const std::string& headline, const std::string& details);
// The message box those show, not yet shown. Its texts are plain text: the details
// hold file names and other programs' error messages.
std::unique_ptr<QMessageBox> launchRefusalBox(const std::string& headline, const std::string& details);

}  // namespace tandrel::views
