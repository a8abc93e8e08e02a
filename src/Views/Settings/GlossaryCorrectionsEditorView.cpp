/*
 * Edits the transcription corrections as rows of "Heard as" and "Replace with" fields. The editor_
 * member holds the rows, accepts or refuses each edit and saves accepted text through the callback
 * given at construction; this view only mirrors it. Adding or removing a row rebuilds every row
 * widget from the editor's rows, while typing changes fields in place. Each action ends with
 * showMessage, so the label shows the editor's latest message.
 */
#include "Views/Settings/GlossaryCorrectionsEditorView.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace tandrel::views {

GlossaryCorrectionsEditorView::GlossaryCorrectionsEditorView(SettingsManager& settings, QWidget* parent)
    : QWidget(parent), editor_(settings.transcriptionCorrections(), [&settings](const std::string& text) {
          settings.setTranscriptionCorrections(text);
      }) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    for (const char* title : {"Heard as", "Replace with"}) {
        auto* label = new QLabel(title);
        label->setObjectName("correctionsHeader");
        label->setStyleSheet("color: palette(placeholder-text); font-size: 11px;");
        header->addWidget(label, 1);
    }
    // Reserves 24 + 8 + 16 = 48 px at the end of the header, including the remove button's fixed
    // 24 px, so the titles sit over the text fields.
    header->addSpacing(24 + 8 + 16);
    column->addLayout(header);

    rowsLayout_ = new QVBoxLayout;
    rowsLayout_->setSpacing(8);
    column->addLayout(rowsLayout_);

    auto* add = new QPushButton(QIcon::fromTheme("list-add"), "Add Correction");
    add->setObjectName("addCorrection");
    add->setFlat(true);
    connect(add, &QPushButton::clicked, this, [this] {
        editor_.addRow();
        showMessage();
        rebuildRows();
    });
    column->addWidget(add, 0, Qt::AlignLeft);

    message_ = new QLabel;
    message_->setObjectName("correctionsMessage");
    message_->setStyleSheet("color: red; font-size: 11px;");
    message_->setWordWrap(true);
    message_->hide();
    column->addWidget(message_);

    rebuildRows();
}

void GlossaryCorrectionsEditorView::rebuildRows() {
    // takeAt(0) returns null once the layout is empty, which ends the loop.
    while (auto* item = rowsLayout_->takeAt(0)) {
        // The remove button that asked for this may still be in its signal: detach the
        // old row now, delete it later.
        if (auto* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    for (const auto& entry : editor_.rows()) {
        // Handlers capture the row's id and not its position, so they still reach the right row
        // after other rows are removed.
        const auto id = entry.id;
        auto* row = new QWidget;
        row->setObjectName("correctionRow");
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);

        auto* source = new QLineEdit(QString::fromStdString(entry.source));
        source->setObjectName("correctionSource");
        source->setPlaceholderText("e.g. mistaken spelling");
        auto* arrow = new QLabel(QString::fromUtf8("\u2192"));
        arrow->setStyleSheet("color: palette(placeholder-text);");
        auto* replacement = new QLineEdit(QString::fromStdString(entry.replacement));
        replacement->setObjectName("correctionReplacement");
        replacement->setPlaceholderText("e.g. preferred spelling");
        auto* remove = new QToolButton;
        remove->setObjectName("removeCorrection");
        remove->setText(QString::fromUtf8("\u2212"));
        remove->setIcon(QIcon::fromTheme("list-remove"));
        remove->setAutoRaise(true);
        remove->setAccessibleName("Remove correction");
        remove->setFixedWidth(24);

        // A refused edit puts the field back to the row's stored text.
        auto bind = [this, id](QLineEdit* field, bool isSource) {
            // textEdited fires only for user edits, so putting the text back with setText below
            // does not run this handler again.
            connect(field, &QLineEdit::textEdited, this, [this, id, field, isSource](const QString& text) {
                const auto value = text.toStdString();
                const bool accepted = isSource ? editor_.setSource(id, value) : editor_.setReplacement(id, value);
                if (!accepted) {
                    for (const auto& current : editor_.rows()) {
                        if (current.id != id) continue;
                        const int cursor = field->cursorPosition();
                        field->setText(QString::fromStdString(isSource ? current.source : current.replacement));
                        // The old cursor position is clamped to the restored text: a cursor at 7
                        // in a field restored to 5 characters moves to 5.
                        field->setCursorPosition(std::min(cursor, static_cast<int>(field->text().size())));
                    }
                }
                showMessage();
            });
        };
        bind(source, true);
        bind(replacement, false);
        // Removal rebuilds every row while this button's clicked signal is still running, which is
        // why rebuildRows defers deletion.
        connect(remove, &QToolButton::clicked, this, [this, id] {
            editor_.removeRow(id);
            showMessage();
            rebuildRows();
        });

        layout->addWidget(source, 1);
        layout->addWidget(arrow);
        layout->addWidget(replacement, 1);
        layout->addWidget(remove);
        rowsLayout_->addWidget(row);
    }
}

void GlossaryCorrectionsEditorView::showMessage() {
    const auto& message = editor_.message();
    message_->setText(message ? QString::fromStdString(*message) : QString());
    // The label is hidden whenever the editor has no message.
    message_->setVisible(message.has_value());
}

}  // namespace tandrel::views
