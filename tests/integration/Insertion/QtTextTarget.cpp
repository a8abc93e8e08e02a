// A Qt 6 window with the text fields the insertion tests type into, driven over
// stdin like the GTK target: prints "ready" once shown; commands "focus NAME",
// "get NAME" (the text as a JSON string), "set NAME JSON", "caret NAME N", "quit".
// Widgets: lineedit, placeholder (a line edit with a placeholder text), textedit, button.
#include <unistd.h>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

// std::endl flushes, so the driving process sees each reply at once through the pipe.
void reply(const std::string& line) { std::cout << line << std::endl; }

// Serialises a one-element JSON array and strips its brackets, leaving only the quoted, escaped
// string; e.g. a"b becomes "a\"b".
QString jsonString(const QString& text) {
    QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Wraps the argument in brackets and parses it as an array. Input that is not valid JSON gives an
// empty string.
QString parseJsonString(const QString& json) {
    return QJsonDocument::fromJson(("[" + json + "]").toUtf8()).array().at(0).toString();
}

}  // namespace

int main(int argc, char* argv[]) {
    // Set before QApplication exists, so that the accessibility bridge starts with it.
    qputenv("QT_ACCESSIBILITY", "1");
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication application(argc, argv);
    QApplication::setApplicationName("QtTextTarget");

    QWidget window;
    window.setWindowTitle("Tandrel Qt target");
    window.resize(600, 400);
    auto* layout = new QVBoxLayout(&window);
    auto* lineEdit = new QLineEdit;
    auto* placeholder = new QLineEdit;
    placeholder->setPlaceholderText("Type a message");
    auto* textEdit = new QTextEdit;
    // Pasted or set text stays plain, so "get" returns exactly what was inserted.
    textEdit->setAcceptRichText(false);
    auto* button = new QPushButton("Press me");
    layout->addWidget(lineEdit);
    layout->addWidget(placeholder);
    layout->addWidget(textEdit);
    layout->addWidget(button);

    auto widgetNamed = [&](const QString& name) -> QWidget* {
        if (name == "lineedit") return lineEdit;
        if (name == "placeholder") return placeholder;
        if (name == "textedit") return textEdit;
        if (name == "button") return button;
        return nullptr;
    };

    QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // End of input, or a read error, ends the program.
        if (count <= 0) {
            QApplication::quit();
            return;
        }
        // Input may arrive in pieces, so pending keeps any partial line until its newline comes.
        pending.append(buffer, static_cast<std::size_t>(count));
        std::size_t newline;
        while ((newline = pending.find('\n')) != std::string::npos) {
            QString line = QString::fromUtf8(pending.substr(0, newline));
            pending.erase(0, newline + 1);
            QString command = line.section(' ', 0, 0);
            QString name = line.section(' ', 1, 1);
            // Everything after the second space is kept, so a JSON argument may itself contain
            // spaces.
            QString argument = line.section(' ', 2);
            if (command == "quit") {
                QApplication::quit();
                // Returning here leaves any further queued lines unhandled.
                return;
            }
            QWidget* widget = widgetNamed(name);
            if (widget == nullptr) {
                reply("error unknown widget");
            } else if (command == "focus") {
                // Activating and raising the window first gives the whole window keyboard focus,
                // not just the widget within it.
                window.activateWindow();
                window.raise();
                widget->setFocus(Qt::OtherFocusReason);
                reply("ok");
            } else if (command == "get") {
                QString text = widget == textEdit ? textEdit->toPlainText() : static_cast<QLineEdit*>(widget)->text();
                reply(jsonString(text).toStdString());
            } else if (command == "set") {
                QString text = parseJsonString(argument);
                if (widget == textEdit) {
                    textEdit->setPlainText(text);
                } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
                    edit->setText(text);
                }
                reply("ok");
            } else if (command == "caret") {
                // A number that does not parse becomes 0, which puts the caret at the start.
                int offset = argument.toInt();
                if (widget == textEdit) {
                    QTextCursor cursor = textEdit->textCursor();
                    cursor.setPosition(offset);
                    textEdit->setTextCursor(cursor);
                } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
                    edit->setCursorPosition(offset);
                }
                reply("ok");
            } else {
                reply("error unknown command");
            }
        }
    });

    window.show();
    // A zero-delay timer fires only once the event loop runs, after the show has been handled.
    QTimer::singleShot(0, [] { reply("ready"); });
    return QApplication::exec();
}
