#pragma once

#include <string>

namespace tandrel::views {

// Tells the user why the program does not start, in a message box, where the program
// runs on a desktop (not on Qt's offscreen platform); returns once it is closed.
void showStartRefusal(const std::string& reason);
// The same for a launch that ends without doing what it was asked: `headline` above
// its details.
void showLaunchRefusal(const std::string& headline, const std::string& details);

}  // namespace tandrel::views
