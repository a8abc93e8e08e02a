#include "Linux/X11/XTestKeystrokeSynthesizer.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <unordered_map>

#include "Linux/X11/X11Keymap.h"

namespace tandrel::platform {

namespace {

// How many spare keycodes one typing may hold, and how long a spare must rest after
// its key was pressed before it may stand for another character.
constexpr std::size_t maxSpareKeys = 32;
constexpr auto spareReuseDelay = std::chrono::milliseconds(100);

std::vector<char32_t> codePoints(std::string_view text) {
    std::vector<char32_t> result;
    for (std::size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0 || i + length > text.size()) {
            result.push_back(0xFFFD);
            ++i;
            continue;
        }
        char32_t cp = length == 1 ? lead : lead & (0xFF >> (length + 1));
        bool valid = true;
        for (std::size_t k = 1; k < length; ++k) {
            auto byte = static_cast<unsigned char>(text[i + k]);
            if ((byte & 0xC0) != 0x80) valid = false;
            cp = (cp << 6) | (byte & 0x3F);
        }
        result.push_back(valid ? cp : 0xFFFD);
        i += valid ? length : 1;
    }
    return result;
}

// The keysym that stands for a character, or nothing for control characters.
std::optional<KeySym> keysymFor(char32_t cp) {
    if (cp == '\n' || cp == '\r') return XK_Return;
    if (cp == '\t') return XK_Tab;
    if (cp < 0x20 || cp == 0x7F) return std::nullopt;
    if (cp < 0x7F || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<KeySym>(cp);
    return static_cast<KeySym>(0x01000000 | cp);
}

}  // namespace

// The keyboard map of the current group: which key types a keysym at the base
// level or with Shift, and which keycodes carry no symbol at all.
class XTestKeystrokeSynthesizer::Keymap {
public:
    explicit Keymap(Display* display) {
        XkbStateRec state;
        int group = XkbGetState(display, XkbUseCoreKbd, &state) == Success ? state.group : 0;
        XkbDescPtr xkb = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
        if (!xkb) return;
        for (int keycode = xkb->min_key_code; keycode <= xkb->max_key_code; ++keycode) {
            int groups = XkbKeyNumGroups(xkb, keycode);
            if (groups == 0) {
                unbound_.push_back(static_cast<unsigned>(keycode));
                continue;
            }
            int effectiveGroup = group % groups;
            XkbKeyTypePtr type = XkbKeyKeyType(xkb, keycode, effectiveGroup);
            add(XkbKeySymEntry(xkb, keycode, 0, effectiveGroup), {static_cast<unsigned>(keycode), false});
            for (int i = 0; type && i < type->map_count; ++i) {
                const XkbKTMapEntryRec& entry = type->map[i];
                if (entry.active && entry.mods.mask == ShiftMask &&
                    entry.level < XkbKeyGroupWidth(xkb, keycode, effectiveGroup)) {
                    add(XkbKeySymEntry(xkb, keycode, entry.level, effectiveGroup),
                        {static_cast<unsigned>(keycode), true});
                }
            }
        }
        XkbFreeKeyboard(xkb, 0, True);
    }

    std::optional<KeyStroke> find(KeySym keysym) const {
        auto found = strokes_.find(keysym);
        if (found == strokes_.end()) return std::nullopt;
        return found->second;
    }
    void bind(KeySym keysym, unsigned keycode) { strokes_[keysym] = {keycode, false}; }
    const std::vector<unsigned>& unboundKeycodes() const { return unbound_; }

private:
    void add(KeySym keysym, KeyStroke stroke) {
        if (keysym == NoSymbol) return;
        auto found = strokes_.find(keysym);
        if (found == strokes_.end() || (found->second.shift && !stroke.shift)) strokes_[keysym] = stroke;
    }

    std::unordered_map<KeySym, KeyStroke> strokes_;
    std::vector<unsigned> unbound_;
};

XTestKeystrokeSynthesizer::XTestKeystrokeSynthesizer(Sleeper& sleeper, MainQueue& mainQueue, XTestKeyLedger* ownKeys,
                                                     Duration characterInterval)
    : sleeper_(sleeper),
      mainQueue_(mainQueue),
      ownKeys_(ownKeys),
      characterInterval_(std::max(characterInterval, minimumCharacterInterval)) {}

XTestKeystrokeSynthesizer::~XTestKeystrokeSynthesizer() {
    spareRelease_.cancel();
    if (display_) {
        releaseSpareKeys();
        XCloseDisplay(display_);
    }
}

Display* XTestKeystrokeSynthesizer::display() {
    if (!display_) display_ = XOpenDisplay(nullptr);
    if (display_ && !extensionChecked_) {
        int eventBase, errorBase, major, minor;
        extensionPresent_ = XTestQueryExtension(display_, &eventBase, &errorBase, &major, &minor);
        extensionChecked_ = true;
    }
    return display_ && extensionPresent_ ? display_ : nullptr;
}

bool XTestKeystrokeSynthesizer::isAvailable() { return display() != nullptr; }

std::vector<unsigned> XTestKeystrokeSynthesizer::guardedKeycodes(const HeldKeyGuard& guard) {
    std::vector<unsigned> keycodes;
    if (XModifierKeymap* modifiers = XGetModifierMapping(display_)) {
        for (int index = 0; index < 8; ++index) {
            if (index == LockMapIndex) continue;
            for (int k = 0; k < modifiers->max_keypermod; ++k) {
                KeyCode keycode = modifiers->modifiermap[index * modifiers->max_keypermod + k];
                if (keycode != 0) keycodes.push_back(keycode);
            }
        }
        XFreeModifiermap(modifiers);
    }
    if (guard.shortcutKeyCode != 0) {
        for (unsigned keycode : X11Keymap::load(display_).keycodesFor(guard.shortcutKeyCode)) {
            keycodes.push_back(keycode);
        }
    }
    return keycodes;
}

bool XTestKeystrokeSynthesizer::anyHeld(const std::vector<unsigned>& keycodes) {
    // Our own keys are all up between characters, so what is down is the user's.
    char keys[32];
    XQueryKeymap(display_, keys);
    return std::any_of(keycodes.begin(), keycodes.end(),
                       [&](unsigned keycode) { return keycode < 256 && (keys[keycode / 8] & (1 << (keycode % 8))); });
}

bool XTestKeystrokeSynthesizer::userHoldsKeys(const HeldKeyGuard& guard) {
    if (!display()) return false;
    return anyHeld(guardedKeycodes(guard));
}

bool XTestKeystrokeSynthesizer::isBoundToSpare(unsigned long keysym) const {
    return std::any_of(spareBindings_.begin(), spareBindings_.end(), [&](auto& b) { return b.keysym == keysym; });
}

std::optional<XTestKeystrokeSynthesizer::KeyStroke> XTestKeystrokeSynthesizer::spareKeyFor(unsigned long keysym,
                                                                                           Keymap& keymap) {
    auto now = std::chrono::steady_clock::now();
    auto found =
        std::find_if(spareBindings_.begin(), spareBindings_.end(), [&](auto& b) { return b.keysym == keysym; });
    if (found != spareBindings_.end()) {
        SpareBinding binding = *found;
        spareBindings_.erase(found);
        binding.lastPressed = now;
        spareBindings_.push_back(binding);
        return KeyStroke{binding.keycode, false};
    }
    std::optional<unsigned> keycode;
    if (spareBindings_.size() < maxSpareKeys) {
        for (unsigned candidate : keymap.unboundKeycodes()) {
            bool ours = std::any_of(spareBindings_.begin(), spareBindings_.end(),
                                    [&](auto& b) { return b.keycode == candidate; });
            if (!ours) {
                keycode = candidate;
                break;
            }
        }
    }
    if (!keycode && !spareBindings_.empty()) {
        // Reuse the least recently pressed spare once the toolkits have had time to
        // read the key it stood for.
        SpareBinding oldest = spareBindings_.front();
        spareBindings_.erase(spareBindings_.begin());
        keycode = oldest.keycode;
        auto rested = now - oldest.lastPressed;
        if (rested < spareReuseDelay) sleeper_.sleep(std::chrono::duration_cast<Duration>(spareReuseDelay - rested));
    }
    if (!keycode) return std::nullopt;
    KeySym symbols[2] = {keysym, keysym};
    XChangeKeyboardMapping(display_, static_cast<int>(*keycode), 2, symbols, 1);
    XSync(display_, False);
    spareBindings_.push_back({*keycode, keysym, std::chrono::steady_clock::now()});
    keymap.bind(keysym, *keycode);
    return KeyStroke{*keycode, false};
}

void XTestKeystrokeSynthesizer::send(unsigned keycode, bool press) {
    if (ownKeys_) ownKeys_->record(keycode, press);
    XTestFakeKeyEvent(display_, keycode, press ? True : False, CurrentTime);
}

void XTestKeystrokeSynthesizer::pressAndRelease(KeyStroke stroke, unsigned shiftKeycode) {
    if (stroke.shift) send(shiftKeycode, true);
    send(stroke.keycode, true);
    send(stroke.keycode, false);
    if (stroke.shift) send(shiftKeycode, false);
    XFlush(display_);
}

TypingProgress XTestKeystrokeSynthesizer::typeCharacters(const std::vector<std::string>& characters,
                                                         const HeldKeyGuard& guard, std::size_t interruptible) {
    TypingProgress progress;
    if (!display()) {
        progress.stop = TypingProgress::Stop::failed;
        return progress;
    }
    spareRelease_.cancel();
    const auto guarded = guardedKeycodes(guard);
    Keymap keymap(display_);
    unsigned shiftKeycode = XKeysymToKeycode(display_, XK_Shift_L);
    bool first = true;
    for (const std::string& character : characters) {
        if (progress.typedCharacters < interruptible && anyHeld(guarded)) {
            progress.stop = TypingProgress::Stop::userHoldsKeys;
            break;
        }
        bool typed = true;
        for (char32_t cp : codePoints(character)) {
            auto keysym = keysymFor(cp);
            if (!keysym) continue;
            std::optional<KeyStroke> stroke;
            if (!isBoundToSpare(*keysym)) stroke = keymap.find(*keysym);
            if (stroke && stroke->shift && shiftKeycode == 0) stroke.reset();
            if (!stroke) stroke = spareKeyFor(*keysym, keymap);
            if (!stroke) {
                typed = false;
                break;
            }
            if (!first) sleeper_.sleep(characterInterval_);
            first = false;
            pressAndRelease(*stroke, shiftKeycode);
        }
        if (!typed) {
            progress.stop = TypingProgress::Stop::failed;
            break;
        }
        ++progress.typedCharacters;
    }
    XSync(display_, False);
    scheduleSpareRelease();
    return progress;
}

bool XTestKeystrokeSynthesizer::pressKey(SyntheticKey key) {
    if (!display()) return false;
    KeySym keysym = key == SyntheticKey::rightArrow ? XK_Right : key == SyntheticKey::returnKey ? XK_Return : XK_v;
    Keymap keymap(display_);
    auto stroke = keymap.find(keysym);
    unsigned control = XKeysymToKeycode(display_, XK_Control_L);
    if (!stroke || stroke->shift || (key == SyntheticKey::pasteShortcut && control == 0)) return false;
    if (key == SyntheticKey::pasteShortcut) send(control, true);
    pressAndRelease(*stroke, 0);
    if (key == SyntheticKey::pasteShortcut) send(control, false);
    XSync(display_, False);
    return true;
}

void XTestKeystrokeSynthesizer::scheduleSpareRelease() {
    if (spareBindings_.empty()) return;
    spareRelease_.cancel();
    spareRelease_ = mainQueue_.postAfter(spareBindingLifetime, [this] { releaseSpareKeys(); });
}

void XTestKeystrokeSynthesizer::releaseSpareKeys() {
    if (!display_ || spareBindings_.empty()) return;
    KeySym none[1] = {NoSymbol};
    for (auto& binding : spareBindings_)
        XChangeKeyboardMapping(display_, static_cast<int>(binding.keycode), 1, none, 1);
    spareBindings_.clear();
    XSync(display_, False);
}

}  // namespace tandrel::platform
