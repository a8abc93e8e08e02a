#pragma once

#include <QWidget>
#include <memory>

#include "Settings/SettingsManager.h"
#include "UI/GlossaryCorrectionsEditor.h"

class QLabel;
class QVBoxLayout;

namespace tandrel::views {

// The rows of correction rules: "Heard as" → "Replace with", each written back to the
// setting at once.
class GlossaryCorrectionsEditorView final : public QWidget {
    Q_OBJECT
public:
    explicit GlossaryCorrectionsEditorView(SettingsManager& settings, QWidget* parent = nullptr);

private:
    void rebuildRows();
    void showMessage();

    GlossaryCorrectionsEditor editor_;
    QVBoxLayout* rowsLayout_ = nullptr;
    QLabel* message_ = nullptr;
};

}  // namespace tandrel::views
