#pragma once

#include <QAccessibleWidget>

class QAbstractButton;

namespace tandrel::views {

// What assistive technologies see of a ChromeIconButton: a push button whose Press
// action clicks at once. Qt's own button interface animates the press and clicks 100 ms
// later, and a second press within those 100 ms only restarts the animation, so a quick
// Pause then Start came out as one click. Main thread only.
class ChromeIconButtonAccessible final : public QAccessibleWidget {
public:
    explicit ChromeIconButtonAccessible(QAbstractButton* button);

    // Makes it the accessible interface of every ChromeIconButton; once per process.
    static void install();

    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

private:
    QAbstractButton* button() const;
};

}  // namespace tandrel::views
