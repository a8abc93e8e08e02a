#pragma once

#include <QToolButton>
#include <functional>
#include <vector>

#include "LiveAudio/LiveAudioConfiguration.h"
#include "LiveAudio/SystemAudioApplication.h"
#include "Runtime/Published.h"

class QMenu;

namespace tandrel::views {

// The title bar's audio-source control: a 28-point button with the current mode's
// symbol that pulls down the menu of AudioSourceMenuModel as checkable actions.
// The menu is built afresh each time it opens, so it is current then; a catalogue
// refresh while it is open leaves it alone (it would otherwise close its submenus).
// Disabled while the source changes. Main thread only.
class AudioSourceControl final : public QToolButton {
    Q_OBJECT
public:
    struct Sources {
        Published<LiveAudioConfiguration>& configuration;
        Published<bool>& isChangingAudioSource;
        Published<std::vector<SystemAudioApplication>>& applications;
        std::function<void()> refreshCatalogue;
        std::function<void(const LiveAudioConfiguration&)> choose;
    };

    explicit AudioSourceControl(Sources sources, QWidget* parent = nullptr);

    // Fills the menu as opening it would (tests use it without a blocking popup).
    void rebuildMenu();
    QMenu* sourceMenu() const { return menu_; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refreshButton();
    // The menu and a hiding window take the pointer without a leave event: the hover
    // look would stay after the pointer has gone.
    void dropHoverIfPointerLeft();

    Sources sources_;
    QMenu* menu_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace tandrel::views
