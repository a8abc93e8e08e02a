#pragma once

#include <QScrollArea>
#include <memory>
#include <vector>

#include "Audio/AudioDeviceManager.h"
#include "Platform/KeyEventTranslation.h"
#include "UI/ShortcutCapture.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace tandrel::views {

class QtLocalKeyMonitor;

// The settings window's content: "Keyboard & Dictation", "General" and "Recognition".
// Every control writes its setting at once.
class SettingsView final : public QScrollArea {
    Q_OBJECT
public:
    struct Parts {
        SettingsManager& settings;
        AudioDeviceManager& deviceManager;
        CapsLockRemapManager& capsLockRemap;
        HotkeyManager& hotkeyManager;
        MainQueue& mainQueue;
        KeyEventTranslation& keyTranslation;
    };

    explicit SettingsView(Parts parts, QWidget* parent = nullptr);
    ~SettingsView() override;

    // Coming on screen and leaving it: the window calls these on show, close and hide.
    void appeared();
    void disappeared();

    ShortcutCapture& capture() { return *capture_; }

private:
    QWidget* makeShortcutControls();
    QWidget* makeGeneral();
    QWidget* makeRecognition();
    void refreshShortcut();
    void refreshDevices();

    Parts parts_;
    std::unique_ptr<QtLocalKeyMonitor> keyMonitor_;
    std::unique_ptr<ShortcutCapture> capture_;
    QPushButton* shortcutField_ = nullptr;
    QPushButton* apply_ = nullptr;
    QLabel* shortcutNote_ = nullptr;
    QLabel* shortcutError_ = nullptr;
    QCheckBox* openAtLogin_ = nullptr;
    QComboBox* devicePicker_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

}  // namespace tandrel::views
