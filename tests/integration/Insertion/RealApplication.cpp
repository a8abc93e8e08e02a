/*
 * Starts one of the four kinds of desktop application on a test document and finds its window with
 * xdotool, so that tests can type into it. commandFor writes each kind's settings into a fresh
 * temporary profile and builds an argument list that sets environment variables through
 * /usr/bin/env. The constructor launches that list as a ChildProcess, polls xdotool for a visible
 * window, records the process that owns the window and raises it. ready() depends only on a window
 * having been found, so every early return leaves the object not ready. The destructor kills the
 * window's owner when it is not the launched process, ends the launched process and deletes the
 * profile.
 */
#include "RealApplication.h"

#include <unistd.h>

#include <csignal>

#include <chrono>
#include <fstream>

#include "TargetApplication.h"

namespace tandrel::testing {

namespace {

using namespace std::chrono_literals;

// Paths are fixed per kind; isInstalled checks them, and so does the constructor before it starts
// anything.
const char* executable(RealApplication::Kind kind) {
    switch (kind) {
        case RealApplication::Kind::firefox: return "/usr/lib/firefox-esr/firefox-esr";
        case RealApplication::Kind::chromium: return "/usr/lib/chromium/chromium";
        case RealApplication::Kind::gnomeTextEditor: return "/usr/bin/gnome-text-editor";
        // Its launcher restarts the office once the fresh profile is made.
        case RealApplication::Kind::libreOfficeWriter: return "/usr/lib/libreoffice/program/soffice";
    }
    // Reached only for a value outside the four enumerators.
    return "";
}

// Nothing that would reach the network, nothing shown on first start.
void writeFirefoxPreferences(const std::filesystem::path& profile) {
    // The profile directory already exists, because the constructor created it with mkdtemp before
    // calling commandFor.
    std::ofstream prefs(profile / "user.js");
    for (const char* line : {
             R"(user_pref("browser.shell.checkDefaultBrowser", false);)",
             R"(user_pref("browser.startup.homepage_override.mstone", "ignore");)",
             R"(user_pref("browser.aboutwelcome.enabled", false);)",
             R"(user_pref("datareporting.policy.dataSubmissionEnabled", false);)",
             R"(user_pref("datareporting.healthreport.uploadEnabled", false);)",
             R"(user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);)",
             R"(user_pref("app.update.auto", false);)",
             R"(user_pref("extensions.update.enabled", false);)",
             R"(user_pref("network.captive-portal-service.enabled", false);)",
             R"(user_pref("network.connectivity-service.enabled", false);)",
             R"(user_pref("browser.safebrowsing.malware.enabled", false);)",
             R"(user_pref("browser.safebrowsing.phishing.enabled", false);)",
             R"(user_pref("browser.safebrowsing.downloads.enabled", false);)",
             R"(user_pref("browser.newtabpage.enabled", false);)",
             R"(user_pref("network.dns.disablePrefetch", true);)",
             R"(user_pref("network.prefetch-next", false);)",
             R"(user_pref("services.settings.server", "http://127.0.0.1:9/");)",
             R"(user_pref("accessibility.force_disabled", -1);)",
         }) {
        prefs << line << "\n";
    }
}

// No tip of the day, no first-start wizard: nothing in front of the document.
void writeLibreOfficeSettings(const std::filesystem::path& profile) {
    // std::ofstream does not create missing parent directories, so the user folder is made first
    // or the settings file would silently not be written.
    std::filesystem::create_directories(profile / "user");
    std::ofstream settings(profile / "user" / "registrymodifications.xcu");
    settings << R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="ShowTipOfTheDay" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="FirstRun" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Setup/Office"><prop oor:name="ooSetupInstCompleted" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="UseOpenCL" oor:op="fuse"><value>false</value></prop></item>
</oor:items>
)";
}

// Writes the kind's settings into `profile` as a side effect, then returns the argument vector, so
// `profile` must already exist. The document goes in as a file URL for the browser kinds and as a
// plain path for the other two.
std::vector<std::string> commandFor(RealApplication::Kind kind, const std::filesystem::path& profile,
                                    const std::filesystem::path& document) {
    const std::string url = "file://" + document.string();
    switch (kind) {
        case RealApplication::Kind::firefox:
            writeFirefoxPreferences(profile);
            // Launching through env lets the variables reach only this child, without touching the
            // test process's environment.
            return {"/usr/bin/env",
                    "MOZ_CRASHREPORTER_DISABLE=1",
                    "GNOME_ACCESSIBILITY=1",
                    executable(kind),
                    "--no-remote",
                    "--new-instance",
                    "--profile",
                    profile.string(),
                    url};
        case RealApplication::Kind::chromium: {
            std::vector<std::string> command{"/usr/bin/env",
                                             "ACCESSIBILITY_ENABLED=1",
                                             executable(kind),
                                             "--user-data-dir=" + profile.string(),
                                             "--no-first-run",
                                             "--no-default-browser-check",
                                             "--disable-background-networking",
                                             "--disable-component-update",
                                             "--disable-sync",
                                             "--disable-default-apps",
                                             "--password-store=basic",
                                             "--force-renderer-accessibility",
                                             url};
            // Position 3 is right after "/usr/bin/env", "ACCESSIBILITY_ENABLED=1" and the
            // executable, so the flag becomes chromium's first argument rather than an argument to
            // env.
            if (::geteuid() == 0) command.insert(command.begin() + 3, "--no-sandbox");
            return command;
        }
        case RealApplication::Kind::gnomeTextEditor:
            // Its settings and session live in the fresh profile, not in the user's.
            return {"/usr/bin/env",
                    "GSETTINGS_BACKEND=memory",
                    "XDG_CONFIG_HOME=" + (profile / "config").string(),
                    "XDG_DATA_HOME=" + (profile / "data").string(),
                    "XDG_STATE_HOME=" + (profile / "state").string(),
                    "XDG_CACHE_HOME=" + (profile / "cache").string(),
                    executable(kind),
                    "--standalone",
                    document.string()};
        case RealApplication::Kind::libreOfficeWriter:
            writeLibreOfficeSettings(profile);
            // The GTK 3 frontend is the one that speaks AT-SPI.
            return {"/usr/bin/env",   "SAL_USE_VCLPLUGIN=gtk3",
                    executable(kind), "-env:UserInstallation=file://" + profile.string(),
                    "--writer",       "--norestore",
                    "--nologo",       "--nodefault",
                    "--nolockcheck",  document.string()};
    }
    // Reached only for a value outside the enumerators; an empty command is handed to ChildProcess
    // as is.
    return {};
}

}  // namespace

// Checks execute permission on the fixed path, not merely that the file exists.
bool RealApplication::isInstalled(Kind kind) { return ::access(executable(kind), X_OK) == 0; }

// Every early return below leaves window_ empty, so ready() reports false and the test can skip or
// fail cleanly.
RealApplication::RealApplication(Kind kind, const std::filesystem::path& document) : kind_(kind) {
    if (!isInstalled(kind)) return;
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array
    // rather than a string literal.
    char pattern[] = "/tmp/tandrel-realapp-XXXXXX";
    if (!::mkdtemp(pattern)) return;
    // Set before launching, so the destructor deletes the profile even when the process or its
    // window never comes.
    profile_ = pattern;
    process_ = std::make_unique<ChildProcess>(commandFor(kind, profile_, document));
    // Closing the child's standard input at once means no launched application waits on it.
    process_->closeInput();
    if (!process_->started()) return;
    // Browsers and LibreOffice take a while on their first start in a fresh profile.
    // LibreOffice's window belongs to the office its launcher started.
    const std::vector<std::string> search =
        kind == Kind::libreOfficeWriter
            ? std::vector<std::string>{"xdotool", "search", "--onlyvisible", "--classname", "libreoffice"}
            : std::vector<std::string>{"xdotool", "search", "--onlyvisible", "--pid", std::to_string(process_->pid())};
    // Up to 80 searches; each empty result is followed by a 500 ms event pump, so a window that
    // never shows costs at least 40 s plus the search time itself.
    for (int attempt = 0; attempt < 80 && !window_; ++attempt) {
        auto windows = ChildProcess::run(search, std::chrono::seconds(5), processEventsOnce);
        if (windows && !windows->empty()) {
            // xdotool prints one window id per line; the first one is kept.
            window_ = windows->substr(0, windows->find('\n'));
        } else {
            pumpEvents(500ms);
        }
    }
    if (!window_) return;
    // Falls back to the launched process when xdotool cannot name the owner or its output is not a
    // number.
    windowProcess_ = process_->pid();
    if (auto owner =
            ChildProcess::run({"xdotool", "getwindowpid", *window_}, std::chrono::seconds(5), processEventsOnce)) {
        try {
            // A std::stoi failure is swallowed, keeping the fallback pid.
            windowProcess_ = std::stoi(*owner);
        } catch (const std::exception&) {
        }
    }
    // Its result is ignored; the window was found, so the object counts as ready even if raising
    // it failed.
    activate();
}

RealApplication::~RealApplication() {
    // Killed before process_ is reset because ChildProcess only ends its own pid; for the
    // libreOfficeWriter kind the window may belong to another process that the launcher started.
    if (process_ && windowProcess_ > 0 && windowProcess_ != process_->pid()) ::kill(windowProcess_, SIGKILL);
    process_.reset();  // ends the process by its id
    // The error_code overload keeps remove_all from throwing out of the destructor.
    std::error_code ignored;
    // An empty profile_ means mkdtemp never succeeded, so there is nothing to delete.
    if (!profile_.empty()) std::filesystem::remove_all(profile_, ignored);
}

std::string RealApplication::title() const {
    if (!window_) return {};
    auto name = ChildProcess::run({"xdotool", "getwindowname", *window_}, std::chrono::seconds(5), processEventsOnce);
    if (!name) return {};
    // xdotool ends its output with a newline; it is stripped so callers can compare titles
    // directly.
    if (!name->empty() && name->back() == '\n') name->pop_back();
    return *name;
}

bool RealApplication::activate() const {
    if (!window_) return false;
    // --sync makes xdotool wait until the window is really active; success is only that the run
    // produced output within 10 s.
    return ChildProcess::run({"xdotool", "windowactivate", "--sync", *window_}, std::chrono::seconds(10),
                             processEventsOnce)
        .has_value();
}

bool RealApplication::keys(const std::vector<std::string>& names) {
    // Sends a 40 ms delay between keys; the names are appended as xdotool key names such as
    // "ctrl+End" or "Left".
    std::vector<std::string> command{"xdotool", "key", "--delay", "40"};
    command.insert(command.end(), names.begin(), names.end());
    return ChildProcess::run(command, std::chrono::seconds(10), processEventsOnce).has_value();
}

}  // namespace tandrel::testing
