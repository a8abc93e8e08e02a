#pragma once

#include <QWidget>
#include <functional>
#include <string>

class QPlainTextEdit;
class QPushButton;

namespace tandrel::views {

// The editor of the summary's background context: a draft started from the current
// context, "Clear" while the draft is not empty, "Cancel" and "Apply". It never closes
// itself; the host closes it in both callbacks.
class SummaryContextEditor final : public QWidget {
    Q_OBJECT
public:
    SummaryContextEditor(const std::string& draft, std::function<void(const std::string&)> onApply,
                         std::function<void()> onCancel, QWidget* parent = nullptr);

    std::string draft() const;

private:
    void draftChanged();

    QPlainTextEdit* editor_;
    QPushButton* clearButton_;
    std::function<void(const std::string&)> onApply_;
    std::function<void()> onCancel_;
};

}  // namespace tandrel::views
