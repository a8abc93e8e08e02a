#pragma once

#include <QApplication>
#include <memory>

namespace tandrel::platform {

// The program's QApplication, whose windows send their contents to the X server over
// the connection rather than through shared memory. With shared memory, Qt waits for
// the server to have read the last image before it paints into it again: a round trip
// and two more wake-ups of the main thread on every frame of the indicator and every
// step of the tray icon's pulse, which cost more than sending their few kilobytes.
// Qt reads its switch for this only while the application is made; a value the user
// set is kept, and ours is taken back at once, so that programs opened from here do
// not inherit it. `argc` must outlive the application.
std::unique_ptr<QApplication> makeApplication(int& argc, char** argv);

}  // namespace tandrel::platform
