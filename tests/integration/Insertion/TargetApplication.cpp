/*
 * Keeps the Qt event loop running while tests wait, and converts strings to and from JSON for a
 * line protocol. TargetApplication launches a small GTK or Qt program and waits for its "ready"
 * line. Each later request writes one command line and reads exactly one reply line, so commands
 * and replies must stay strictly in step. focus raises the window through xdotool before it asks
 * the program to focus a widget. Every wait here calls processEventsOnce, so the test's own Qt
 * objects keep answering while it blocks.
 */
#include "TargetApplication.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <thread>

namespace tandrel::testing {

namespace {

std::vector<std::string> commandFor(TargetApplication::Toolkit toolkit) {
    // The GTK target is a Python script run by python3, while the Qt target is an executable; both
    // paths come from build-time macros.
    if (toolkit == TargetApplication::Toolkit::gtk) return {"/usr/bin/python3", TANDREL_GTK_TEXT_TARGET};
    return {TANDREL_QT_TEXT_TARGET};
}

}  // namespace

// Processes events for at most 5 ms per call, so pumping loops never stall on a long event
// backlog.
void processEventsOnce() { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }

void pumpEvents(std::chrono::milliseconds duration) {
    auto deadline = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < deadline) {
        processEventsOnce();
        // The short sleep keeps the loop from spinning a core between event batches.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The condition is always checked at least once, even with a zero timeout, and the deadline is
// tested only after a check, so a condition that turns true just at the deadline still counts.
bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        processEventsOnce();
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string jsonString(const std::string& text) {
    // The text is wrapped in a one-element array so Qt emits a quoted JSON string, and then the
    // brackets are cut off: text hi gives ["hi"] and then "hi", with quotes, backslashes and
    // newlines escaped onto one line.
    QByteArray array = QJsonDocument(QJsonArray{QString::fromStdString(text)}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2).toStdString();
}

std::optional<std::string> parseJsonString(const std::string& json) {
    QJsonParseError error;
    // A bare JSON string is parsed as the single element of an array; a parse error or a non-array
    // yields nullopt.
    auto document = QJsonDocument::fromJson(QByteArray::fromStdString("[" + json + "]"), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
    return document.array().at(0).toString().toStdString();
}

TargetApplication::TargetApplication(Toolkit toolkit)
    : toolkit_(toolkit), process_(std::make_unique<ChildProcess>(commandFor(toolkit))) {
    if (!process_->started()) return;
    // Ready only if the very first line within 20 s is exactly "ready"; any other output or a
    // timeout leaves ready_ false.
    ready_ = process_->readLine(std::chrono::seconds(20), processEventsOnce) == std::optional<std::string>("ready");
}

std::optional<std::string> TargetApplication::command(const std::string& line) {
    process_->write(line + "\n");
    // One reply line per command with a 10 s limit; a timeout yields nullopt.
    return process_->readLine(std::chrono::seconds(10), processEventsOnce);
}

bool TargetApplication::focus(const std::string& widget) {
    // The window found may still be settling (toolkits map and replace windows while
    // starting): look it up again until the window manager activates it.
    const std::string title = toolkit_ == Toolkit::gtk ? "Tandrel GTK target" : "Tandrel Qt target";
    bool activated = false;
    // Up to 10 rounds with a 100 ms pump between them, because the window found may be replaced
    // before it can be activated.
    for (int attempt = 0; attempt < 10 && !activated; ++attempt) {
        if (attempt > 0) pumpEvents(std::chrono::milliseconds(100));
        auto windows = ChildProcess::run(
            {"xdotool", "search", "--sync", "--onlyvisible", "--pid", std::to_string(pid()), "--name", title},
            std::chrono::seconds(10), processEventsOnce);
        if (!windows || windows->empty()) continue;
        std::string window = windows->substr(0, windows->find('\n'));
        activated = ChildProcess::run({"xdotool", "windowactivate", "--sync", window}, std::chrono::seconds(10),
                                      processEventsOnce)
                        .has_value();
    }
    // The focus command is sent only after activation succeeded; the reply must be exactly "ok".
    return activated && command("focus " + widget) == std::optional<std::string>("ok");
}

std::optional<std::string> TargetApplication::text(const std::string& widget) {
    auto reply = command("get " + widget);
    if (!reply) return std::nullopt;
    return parseJsonString(*reply);
}

bool TargetApplication::setText(const std::string& widget, const std::string& text) {
    // The text is JSON-encoded so spaces and newlines stay inside one command line:
    // setText("entry", "a b") sends set entry "a b".
    return command("set " + widget + " " + jsonString(text)) == std::optional<std::string>("ok");
}

bool TargetApplication::setCaret(const std::string& widget, int offset) {
    return command("caret " + widget + " " + std::to_string(offset)) == std::optional<std::string>("ok");
}

}  // namespace tandrel::testing
