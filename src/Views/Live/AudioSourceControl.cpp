/*
 * Builds the title bar's audio-source button and its pull-down menu from the published state and
 * callbacks in Sources. The constructor subscribes to the configuration and the is-changing flag,
 * and refreshButton recomputes the icon, tooltip, accessible description and enabled state from
 * them. rebuildMenu refills the menu on each aboutToShow, and choosing an item passes its
 * configuration to the choose callback. Hover is cleared by hand when the menu closes or the
 * button hides, because no leave event arrives then.
 */
#include "Views/Live/AudioSourceControl.h"

#include <QCursor>
#include <QEvent>
#include <QMenu>

#include "Live/AudioSourceMenuModel.h"
#include "Views/PlainTextToolTip.h"
#include "Views/SymbolIcons.h"
#include "Views/WindowStyle.h"

namespace tandrel::views {

namespace Style = WindowStyle;

namespace {

// Walks the entries in model order and recurses for each submenu, so nested submenus come out with
// the same icon colour and callback.
void addEntries(QMenu* menu, const std::vector<AudioSourceMenuEntry>& entries, const QColor& color,
                const std::function<void(const LiveAudioConfiguration&)>& choose) {
    for (const auto& entry : entries) {
        switch (entry.kind) {
            case AudioSourceMenuEntry::Kind::separator: menu->addSeparator(); break;
            case AudioSourceMenuEntry::Kind::submenu: {
                auto* submenu = menu->addMenu(symbolIcon(entry.symbol, color),
                                              Style::qstring(AudioSourceMenuModel::escapingMnemonics(entry.title)));
                addEntries(submenu, entry.entries, color, choose);
                break;
            }
            case AudioSourceMenuEntry::Kind::item: {
                auto* action = menu->addAction(symbolIcon(entry.symbol, color),
                                               Style::qstring(AudioSourceMenuModel::escapingMnemonics(entry.title)));
                action->setCheckable(true);
                action->setChecked(entry.isChecked);
                // The action's connection holds its own copies of the callback and the
                // configuration, so triggering it does not read the model again; an empty callback
                // does nothing.
                QObject::connect(action, &QAction::triggered, menu, [choose, configuration = entry.configuration] {
                    if (choose) choose(configuration);
                });
                break;
            }
        }
    }
}

}  // namespace

AudioSourceControl::AudioSourceControl(Sources sources, QWidget* parent)
    : QToolButton(parent), sources_(std::move(sources)), menu_(new QMenu(this)) {
    setFixedSize(28, 28);
    setIconSize(QSize(16, 16));
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setFocusPolicy(Qt::TabFocus);
    setMenu(menu_);
    setAccessibleName(Style::qstring(AudioSourceMenuModel::accessibilityLabel));
    // Set once: a style sheet change is itself a palette change.
    auto color = palette().color(QPalette::WindowText);
    // The menu indicator is hidden so that only the symbol fills the 28-point square.
    setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 6px; background: %1; }"
                                 "QToolButton:hover { background: %2; border: 0.5px solid %3; }"
                                 "QToolButton::menu-indicator { image: none; width: 0px; }")
                      .arg(Style::rgba(color, 0.001), Style::rgba(color, 0.09), Style::rgba(color, 0.10)));
    // The menu is refilled at every opening rather than on catalogue changes, so a refresh while
    // it is open cannot disturb it.
    connect(menu_, &QMenu::aboutToShow, this, &AudioSourceControl::rebuildMenu);
    // Queued: the button is still down while the menu hides.
    connect(menu_, &QMenu::aboutToHide, this, &AudioSourceControl::dropHoverIfPointerLeft, Qt::QueuedConnection);
    // Either published value changing triggers a refresh; the direct call that follows sets the
    // button from the initial values.
    subscribeToChanges(
        subscriptions_, [this] { refreshButton(); }, sources_.configuration, sources_.isChangingAudioSource);
    refreshButton();
}

void AudioSourceControl::rebuildMenu() {
    // The old actions and submenus are cleared before refilling, so the menu never holds
    // duplicates across openings.
    menu_->clear();
    addEntries(menu_, AudioSourceMenuModel::menu(sources_.configuration.get(), sources_.applications.get()),
               palette().color(QPalette::WindowText), sources_.choose);
}

void AudioSourceControl::refreshButton() {
    const auto& configuration = sources_.configuration.get();
    bool changing = sources_.isChangingAudioSource.get();
    auto color = palette().color(QPalette::WindowText);
    // The icon is tinted with the current WindowText colour, which is why a palette change calls
    // this method again.
    setIcon(symbolIcon(AudioSourceMenuModel::buttonSymbol(configuration.mode), color));
    // Names the application, as that application calls itself.
    setToolTip(plainTextToolTip(Style::qstring(AudioSourceMenuModel::helpText(configuration, changing))));
    // The current source as the control's value; AT-SPI reads it as the description.
    setAccessibleDescription(Style::qstring(configuration.displayName()));
    // Whether the button is enabled depends only on the is-changing flag, as AudioSourceMenuModel
    // decides.
    setEnabled(AudioSourceMenuModel::isEnabled(changing));
}

void AudioSourceControl::showEvent(QShowEvent* event) {
    QToolButton::showEvent(event);
    // The catalogue is refreshed each time the button becomes visible, and only when a callback
    // was given.
    if (sources_.refreshCatalogue) sources_.refreshCatalogue();
}

void AudioSourceControl::hideEvent(QHideEvent* event) {
    QToolButton::hideEvent(event);
    // A hidden widget gets no leave event, so the hover state is cleared here.
    setAttribute(Qt::WA_UnderMouse, false);
}

void AudioSourceControl::dropHoverIfPointerLeft() {
    // Does nothing if no hover is set, or if the visible button still contains the pointer. For
    // example, if the menu closes with the pointer elsewhere, underMouse is still true but the
    // cursor lies outside rect(), so hover is dropped and the button repaints.
    if (!underMouse() || (isVisible() && rect().contains(mapFromGlobal(QCursor::pos())))) return;
    setAttribute(Qt::WA_UnderMouse, false);
    update();
}

void AudioSourceControl::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    // A new palette means a new WindowText colour, so the icon must be tinted again.
    if (event->type() == QEvent::PaletteChange) refreshButton();
}

}  // namespace tandrel::views
