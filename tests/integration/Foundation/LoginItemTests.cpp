/*
 * Tests the autostart login item through SettingsManager. Turning openAtLogin on writes a desktop
 * entry that the external validator accepts, with an Exec line that quotes an awkward program
 * path. Turning it off deletes the entry, and a folder that cannot be written leaves the flag off
 * with an error logged.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Linux/Xdg/XdgAutostartLoginItem.h"
#include "Settings/SettingsManager.h"
#include "doubles/Logging/ScopedLogCapture.h"
#include "doubles/Settings/FakeUserDefaults.h"
#include "support/ScratchFolder.h"

using namespace tandrel;
using namespace tandrel::platform;
using tandrel::testing::ScratchFolder;

namespace {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool desktopFileValidates(const std::filesystem::path& path) {
    // The path is wrapped in single quotes for the shell. The validator command comes from the
    // DESKTOP_FILE_VALIDATE macro, and a zero exit status counts as valid.
    std::string command = std::string(DESKTOP_FILE_VALIDATE) + " '" + path.string() + "'";
    return std::system(command.c_str()) == 0;
}

}  // namespace

TEST(XdgAutostartLoginItem, OnAndOffCreateAndRemoveAValidDesktopEntry) {
    ScratchFolder folder;
    auto entry = folder.path() / "config" / "autostart" / "com.orvanta.Tandrel.desktop";
    // A path that needs every kind of quoting the Exec key knows.
    XdgAutostartLoginItem loginItem(entry, "/opt/My \"Apps\"/100% $HOME/`tandrel`\\bin");
    tandrel::testing::FakeUserDefaults defaults;
    SettingsManager settings(defaults, loginItem);
    EXPECT_FALSE(settings.openAtLogin.get());

    settings.setOpenAtLogin(true);
    EXPECT_TRUE(settings.openAtLogin.get());
    ASSERT_TRUE(std::filesystem::exists(entry));
    EXPECT_TRUE(desktopFileValidates(entry)) << readFile(entry);
    // In the expected Exec line the path is double-quoted. Each quote, dollar sign, backquote and
    // backslash inside is escaped with a backslash that is then itself doubled, and % is doubled.
    EXPECT_NE(readFile(entry).find("Exec=\"/opt/My \\\\\"Apps\\\\\"/100%% \\\\$HOME/\\\\`tandrel\\\\`\\\\\\\\bin\"\n"),
              std::string::npos)
        << readFile(entry);

    // A second SettingsManager built on the same defaults and login item must report the flag as
    // on too.
    SettingsManager reopened(defaults, loginItem);
    EXPECT_TRUE(reopened.openAtLogin.get());

    settings.setOpenAtLogin(false);
    EXPECT_FALSE(settings.openAtLogin.get());
    EXPECT_FALSE(std::filesystem::exists(entry));
    settings.setOpenAtLogin(false);  // already off: no error
    EXPECT_FALSE(settings.openAtLogin.get());
}

TEST(XdgAutostartLoginItem, AnUnwritableAutostartFolderIsLoggedAndLeavesTheFlagOff) {
    ScratchFolder folder;
    auto autostart = folder.path() / "autostart";
    if (::geteuid() == 0) {
        // Permissions don't stop root: a file where the folder belongs does.
        std::ofstream(autostart) << "not a folder";
    } else {
        std::filesystem::create_directories(autostart);
        // Read and search permission without write, so creating the entry fails for a non-root
        // user.
        std::filesystem::permissions(autostart,
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }
    tandrel::testing::ScopedLogCapture capture;
    XdgAutostartLoginItem loginItem(autostart / "com.orvanta.Tandrel.desktop", "/usr/bin/tandrel");
    tandrel::testing::FakeUserDefaults defaults;
    SettingsManager settings(defaults, loginItem);
    settings.setOpenAtLogin(true);
    EXPECT_FALSE(settings.openAtLogin.get());
    // The failure is reported through the log with the Settings tag rather than thrown out of
    // setOpenAtLogin.
    EXPECT_TRUE(capture.contains("[ERROR] [Settings]"));
    EXPECT_TRUE(capture.contains("Failed to update login item: Could not"));
}
