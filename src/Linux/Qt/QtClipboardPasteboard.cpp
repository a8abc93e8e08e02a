#include "Linux/Qt/QtClipboardPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace tandrel::platform {

namespace {

QClipboard* clipboard() { return QGuiApplication::instance() ? QGuiApplication::clipboard() : nullptr; }

}  // namespace

std::optional<std::vector<std::string>> QtClipboardPasteboard::types() const {
    QClipboard* board = clipboard();
    const QMimeData* data = board ? board->mimeData(QClipboard::Clipboard) : nullptr;
    if (!data) return std::nullopt;
    std::vector<std::string> formats;
    for (const QString& format : data->formats()) formats.push_back(format.toStdString());
    return formats;
}

std::optional<std::string> QtClipboardPasteboard::string() const {
    QClipboard* board = clipboard();
    const QMimeData* data = board ? board->mimeData(QClipboard::Clipboard) : nullptr;
    if (!data || !data->hasText()) return std::nullopt;
    return data->text().toStdString();
}

void QtClipboardPasteboard::clear() {
    if (QClipboard* board = clipboard()) board->clear(QClipboard::Clipboard);
}

void QtClipboardPasteboard::setString(std::string_view text) {
    if (QClipboard* board = clipboard()) {
        board->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QClipboard::Clipboard);
    }
}

void QtClipboardPasteboard::declareTypes(const std::vector<std::string>& types) {
    QClipboard* board = clipboard();
    if (!board || types.empty()) return;
    auto* data = new QMimeData;
    for (const auto& type : types) data->setData(QString::fromStdString(type), QByteArray());
    board->setMimeData(data, QClipboard::Clipboard);
}

}  // namespace tandrel::platform
