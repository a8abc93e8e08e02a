/*
 * Builds a fixed-width panel with a title, an explanation, a text field holding the draft, and
 * Clear, Cancel and Apply buttons. The current text decides whether Clear is shown. Apply hands
 * its callback the draft after SummaryContextEditing turns it into the applied context. Either
 * callback may be empty, and a click is then ignored.
 */
#include "Views/Live/SummaryContextEditor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Live/SummaryContextEditing.h"
#include "Views/WindowStyle.h"

namespace tandrel::views {

namespace Style = WindowStyle;

SummaryContextEditor::SummaryContextEditor(const std::string& draft, std::function<void(const std::string&)> onApply,
                                           std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent), onApply_(std::move(onApply)), onCancel_(std::move(onCancel)) {
    setFixedWidth(360);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* heading = new QVBoxLayout;
    heading->setSpacing(4);
    auto* title = new QLabel(Style::qstring(SummaryContextEditing::title));
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    auto* caption = new QLabel(Style::qstring(SummaryContextEditing::explanation));
    caption->setWordWrap(true);
    QFont small = caption->font();
    // The explanation uses 85% of the label's point size: for example, 13 pt becomes 11.05 pt.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    caption->setFont(small);
    caption->setForegroundRole(QPalette::PlaceholderText);
    heading->addWidget(title);
    heading->addWidget(caption);
    column->addLayout(heading);

    editor_ = new QPlainTextEdit(QString::fromStdString(draft));
    editor_->setAccessibleName(Style::qstring(SummaryContextEditing::title));
    editor_->setFixedHeight(150);
    editor_->document()->setDocumentMargin(6);
    // The field's fill and border are both derived from the window text colour, with the factors
    // 0.045 and 0.12.
    auto primary = palette().color(QPalette::WindowText);
    editor_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; border: 0.75px solid %2; "
                                          "border-radius: 7px; }")
                               .arg(Style::rgba(primary, 0.045), Style::rgba(primary, 0.12)));
    column->addWidget(editor_);

    auto* buttons = new QHBoxLayout;
    clearButton_ = new QPushButton(QStringLiteral("Clear"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    auto* apply = new QPushButton(QStringLiteral("Apply"));
    apply->setDefault(true);
    buttons->addWidget(clearButton_);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(apply);
    column->addLayout(buttons);

    connect(editor_, &QPlainTextEdit::textChanged, this, &SummaryContextEditor::draftChanged);
    // Clearing changes the text, so textChanged runs draftChanged and Clear's visibility follows.
    connect(clearButton_, &QPushButton::clicked, this, [this] { editor_->clear(); });
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (onCancel_) onCancel_();
    });
    connect(apply, &QPushButton::clicked, this, [this] {
        // The raw draft goes through appliedContext before the callback sees it.
        if (onApply_) onApply_(SummaryContextEditing::appliedContext(this->draft()));
    });
    // Sets Clear's visibility for the starting draft, which was placed before textChanged was
    // connected.
    draftChanged();
}

std::string SummaryContextEditor::draft() const { return editor_->toPlainText().toStdString(); }

void SummaryContextEditor::draftChanged() { clearButton_->setVisible(SummaryContextEditing::showsClear(draft())); }

}  // namespace tandrel::views
