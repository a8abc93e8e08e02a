/*
 * Builds the scrollable settings page from three titled cards (the recording shortcut, login and
 * audio input, and recognition spellings) and keeps each control in step with the model behind it.
 * The constructor makes the key monitor before the ShortcutCapture that borrows it, builds the
 * widgets, then subscribes to capture state, the open-at-login setting and the device list, so
 * each change redraws only its own control. Controls write straight to SettingsManager on user
 * action, while updates coming from the models run under QSignalBlocker. The window calls
 * appeared() and disappeared() as the page comes and goes, which reload the captured shortcut and
 * devices and end capture.
 */
#include "Views/Settings/SettingsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Views/Settings/GlossaryCorrectionsEditorView.h"
#include "Views/Settings/QtLocalKeyMonitor.h"
#include "Views/SymbolIcons.h"

namespace tandrel::views {

namespace {

// Word-wrapped label with an inline style; the object name is set only when one is passed.
QLabel* label(const QString& text, const QString& style, const char* name = nullptr) {
    auto* result = new QLabel(text);
    result->setStyleSheet(style);
    result->setWordWrap(true);
    if (name) result->setObjectName(name);
    return result;
}

// Style strings shared by the helpers; palette(placeholder-text) follows the current palette, so
// captions stay muted in light and dark themes.
const QString subheadline = "font-size: 12px; font-weight: 500;";
const QString caption = "font-size: 11px; color: palette(placeholder-text);";

// A thin horizontal rule in grey at alpha 40 of 255, faint enough on either a light or a dark card
// background.
QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet("color: rgba(128, 128, 128, 40);");
    return line;
}

// A titled card.
QWidget* section(const QString& title, std::string_view symbol, QWidget* content) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    auto* heading = new QHBoxLayout;
    heading->setContentsMargins(2, 0, 0, 0);
    heading->setSpacing(6);
    // Only a symbol whose SVG resource exists gets an icon, so an unknown name leaves the heading
    // with just its title.
    if (hasSymbol(symbol)) {
        auto* icon = new QLabel;
        // 13 pixels matches the 13px title font, and the placeholder-text colour matches the
        // title's own colour.
        icon->setPixmap(symbolPixmap(symbol, 13, box->palette().color(QPalette::PlaceholderText)));
        heading->addWidget(icon);
    }
    heading->addWidget(label(title, "font-size: 13px; font-weight: 600; color: palette(placeholder-text);"));
    heading->addStretch(1);
    column->addLayout(heading);

    // The id selector limits the card's background, border and radius to this frame, so the labels
    // and controls inside it do not each draw their own border.
    auto* card = new QFrame;
    card->setObjectName("settingsCard");
    card->setStyleSheet(
        "#settingsCard { background: palette(base); border: 1px solid rgba(128, 128, 128, 30); border-radius: 12px; }");
    auto* inner = new QVBoxLayout(card);
    inner->setContentsMargins(14, 14, 14, 14);
    inner->setSpacing(12);
    inner->addWidget(content);
    column->addWidget(card);
    return box;
}

// One labelled setting: title and detail, a flexible space, the control.
QWidget* row(const QString& title, const QString& detail, QWidget* accessory) {
    auto* widget = new QWidget;
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(label(title, "font-weight: 500;"));
    texts->addWidget(label(detail, caption));
    // Stretch 1 gives the title and detail all spare width, pushing the control to the right edge.
    layout->addLayout(texts, 1);
    layout->addSpacing(12);
    layout->addWidget(accessory, 0, Qt::AlignVCenter);
    return widget;
}

QWidget* heading(const QString& title, const QString& detail) {
    auto* widget = new QWidget;
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    column->addWidget(label(title, subheadline));
    column->addWidget(label(detail, caption));
    return widget;
}

}  // namespace

// Members are built in declaration order, parts_, keyMonitor_ and then capture_, so *keyMonitor_
// already exists when capture_ takes it; they are destroyed in reverse, capture_ first, so capture
// never outlives the monitor.
SettingsView::SettingsView(Parts parts, QWidget* parent)
    : QScrollArea(parent),
      parts_(parts),
      keyMonitor_(std::make_unique<QtLocalKeyMonitor>(parts.keyTranslation)),
      capture_(std::make_unique<ShortcutCapture>(ShortcutCapture::Parts{
          parts.settings, parts.capsLockRemap, parts.hotkeyManager, parts.mainQueue, *keyMonitor_})) {
    setObjectName("settingsView");
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // With the bar always shown, the fixed 580-pixel width leaves the same room for content
    // whether or not the page overflows, so nothing reflows as it grows.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFixedWidth(580);
    setMinimumHeight(520);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(22);
    // The make* calls set shortcutField_, apply_, openAtLogin_ and devicePicker_, which the
    // subscriptions and refreshes below dereference, so they must come first.
    column->addWidget(section("Keyboard & Dictation", "keyboard", makeShortcutControls()));
    column->addWidget(section("General", "gearshape", makeGeneral()));
    column->addWidget(section("Recognition", "text.book.closed", makeRecognition()));
    column->addStretch(1);
    setWidget(content);

    subscriptions_.push_back(capture_->state.subscribe([this](const ShortcutCaptureState&) { refreshShortcut(); }));
    // The blocker keeps the programmatic setChecked from emitting toggled, which would call
    // setOpenAtLogin again with the value that just arrived from the setting.
    subscriptions_.push_back(parts_.settings.openAtLogin.subscribe([this](const bool& enabled) {
        QSignalBlocker blocker(openAtLogin_);
        openAtLogin_->setChecked(enabled);
    }));
    subscriptions_.push_back(
        parts_.deviceManager.devices.subscribe([this](const std::vector<AudioDevice>&) { refreshDevices(); }));
    // Fills the shortcut field and the device list once now, instead of waiting for the first
    // published change.
    refreshShortcut();
    refreshDevices();
}

SettingsView::~SettingsView() {
    // Dropping the subscriptions first means cancelling below, which may publish a new capture
    // state, calls back into no part of a view being torn down.
    subscriptions_.clear();
    // A view torn down while capturing still ends learn mode and its capture session.
    if (capture_->state.get().isCapturing) capture_->cancelCapturing();
}

QWidget* SettingsView::makeShortcutControls() {
    auto* widget = new QWidget;
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(label("Recording shortcut", subheadline));

    auto* line = new QHBoxLayout;
    line->setSpacing(12);
    shortcutField_ = new QPushButton;
    shortcutField_->setObjectName("shortcutField");
    shortcutField_->setMinimumHeight(46);
    shortcutField_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Keeping keyboard focus off the field and Apply means key presses made while capturing are
    // not taken by these buttons.
    shortcutField_->setFocusPolicy(Qt::NoFocus);
    // One click starts capture, the next ends it; the state subscription redraws the field either
    // way.
    connect(shortcutField_, &QPushButton::clicked, this, [this] { capture_->toggleCapturing(); });
    line->addWidget(shortcutField_, 1);
    apply_ = new QPushButton("Apply");
    apply_->setObjectName("applyShortcut");
    apply_->setFixedWidth(70);
    apply_->setDefault(true);
    apply_->setFocusPolicy(Qt::NoFocus);
    connect(apply_, &QPushButton::clicked, this, [this] {
        capture_->applyCapturedHotkey();
        // The saved shortcut changed after capture ended: show it.
        refreshShortcut();
    });
    line->addWidget(apply_);
    column->addLayout(line);

    // The note's text never changes; refreshShortcut only shows or hides it.
    shortcutNote_ = label(ShortcutCapture::singleModifierNote, caption, "shortcutNote");
    shortcutNote_->setWordWrap(true);
    column->addWidget(shortcutNote_);
    // Starts empty; refreshShortcut fills it and shows it only while there is an error message.
    shortcutError_ = label("", "color: red; font-size: 11px;", "shortcutError");
    column->addWidget(shortcutError_);
    return widget;
}

QWidget* SettingsView::makeGeneral() {
    auto* widget = new QWidget;
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    openAtLogin_ = new QCheckBox;
    openAtLogin_->setObjectName("openAtLogin");
    openAtLogin_->setAccessibleName("Open at Login");
    // The initial state is set before the toggled connection exists, so loading it writes nothing
    // back to the setting.
    openAtLogin_->setChecked(parts_.settings.openAtLogin.get());
    connect(openAtLogin_, &QCheckBox::toggled, this, [this](bool on) { parts_.settings.setOpenAtLogin(on); });
    column->addWidget(row("Open at Login", "Start Tandrel automatically when you sign in.", openAtLogin_));
    column->addWidget(divider());

    devicePicker_ = new QComboBox;
    devicePicker_->setObjectName("audioInput");
    devicePicker_->setAccessibleName("Audio Input");
    devicePicker_->setFixedWidth(220);
    // activated fires only on a user's choice, not on clear(), addItem() or setCurrentIndex(), so
    // rebuilding the list in refreshDevices never overwrites the saved device; the item data holds
    // the device uid.
    connect(devicePicker_, &QComboBox::activated, this, [this](int index) {
        parts_.settings.setInputDeviceUID(devicePicker_->itemData(index).toString().toStdString());
    });
    column->addWidget(row("Audio Input", "The microphone used for dictation and live transcription.", devicePicker_));
    return widget;
}

QWidget* SettingsView::makeRecognition() {
    auto* widget = new QWidget;
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(heading("Preferred spellings", "Add names and specialist terms, one per line."));

    // The glossary text is read once here; later changes to the setting are not reflected in this
    // field.
    auto* glossary = new QPlainTextEdit(QString::fromStdString(parts_.settings.transcriptionGlossary()));
    glossary->setObjectName("glossary");
    glossary->setAccessibleName("Recognition glossary");
    glossary->setFixedHeight(76 + 16);
    glossary->setStyleSheet(
        "QPlainTextEdit { padding: 8px; border: 1px solid rgba(128, 128, 128, 60); border-radius: 8px; }");
    // The whole text is written back on each edit; the initial text went in through the
    // constructor before this connection, so loading it writes nothing.
    connect(glossary, &QPlainTextEdit::textChanged, this,
            [this, glossary] { parts_.settings.setTranscriptionGlossary(glossary->toPlainText().toStdString()); });
    column->addWidget(glossary);
    column->addWidget(divider());
    column->addWidget(heading("Automatic corrections", "Replace common recognition mistakes after transcription."));
    // The corrections editor writes its own setting; it gets its parent when the layout adds it.
    column->addWidget(new GlossaryCorrectionsEditorView(parts_.settings));
    return widget;
}

// Redraws every shortcut widget from the capture state and the capture's own queries; runs on each
// state change and right after Apply.
void SettingsView::refreshShortcut() {
    const auto& s = capture_->state.get();
    shortcutField_->setText(QString::fromStdString(capture_->fieldText()));
    shortcutField_->setStyleSheet(
        s.isCapturing ? "QPushButton { text-align: left; padding: 0 12px; font-family: monospace; font-size: 17px; "
                        "font-weight: 500; color: white; background: palette(highlight); "
                        "border: 1px solid palette(highlight); border-radius: 8px; }"
                      : "QPushButton { text-align: left; padding: 0 12px; font-family: monospace; font-size: 17px; "
                        "font-weight: 500; color: palette(text); background: rgba(128, 128, 128, 10); "
                        "border: 1px solid rgba(128, 128, 128, 36); border-radius: 8px; }");
    // Apply appears only during capture and is enabled only once a hotkey has been captured, so it
    // cannot apply nothing.
    apply_->setVisible(s.isCapturing);
    apply_->setEnabled(capture_->hasCapturedHotkey());
    shortcutNote_->setVisible(capture_->showsSingleModifierNote());
    // No message gives an empty, hidden label, so the error takes no room.
    shortcutError_->setText(s.hotkeyErrorMessage ? QString::fromStdString(*s.hotkeyErrorMessage) : QString());
    shortcutError_->setVisible(s.hotkeyErrorMessage.has_value());
}

void SettingsView::refreshDevices() {
    // Rebuilds the list from scratch under a blocker, so clearing and refilling emit no
    // index-change signals.
    QSignalBlocker blocker(devicePicker_);
    devicePicker_->clear();
    const auto selected = QString::fromStdString(parts_.settings.inputDeviceUID());
    for (const auto& device : parts_.deviceManager.devices.get()) {
        devicePicker_->addItem(QString::fromStdString(device.name), QString::fromStdString(device.uid));
    }
    // A saved device that is not in the list stays saved; the picker then shows none.
    devicePicker_->setCurrentIndex(devicePicker_->findData(selected));
}

// Reloads the captured hotkey from the saved setting and asks for a fresh device scan; the devices
// subscription then calls refreshDevices.
void SettingsView::appeared() {
    capture_->resetCapturedHotkeyFromSettings();
    parts_.deviceManager.updateDevices();
}

// Unlike the destructor, this cancels without first checking isCapturing; it runs on close and on
// a non-spontaneous hide, and before a replaced view is deleted.
void SettingsView::disappeared() { capture_->cancelCapturing(); }

}  // namespace tandrel::views
