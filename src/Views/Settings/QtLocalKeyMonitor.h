#pragma once

#include <QObject>

#include "Platform/KeyEventTranslation.h"
#include "UI/ShortcutCapture.h"

namespace tandrel::views {

// The application-wide key event filter of shortcut capture. It sees key events as
// they reach the application's windows, before any widget, and translates them through
// the shortcut monitor's key table.
class QtLocalKeyMonitor final : public QObject, public LocalKeyMonitor {
    Q_OBJECT
public:
    explicit QtLocalKeyMonitor(KeyEventTranslation& translation, QObject* parent = nullptr);
    ~QtLocalKeyMonitor() override;

    void install(Handler handler) override;
    void remove() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeyEventTranslation& translation_;
    Handler handler_;
};

}  // namespace tandrel::views
