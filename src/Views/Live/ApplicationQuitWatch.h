#pragma once

#include <QObject>

namespace tandrel::views {

// Whether the application's quit has begun. Qt closes every window when the program
// quits; a window or dialog asks this to tell that apart from its user closing it.
// Main thread only; watches from construction on.
class ApplicationQuitWatch final : public QObject {
public:
    explicit ApplicationQuitWatch(QObject* parent = nullptr);

    bool isQuitting() const { return quitting_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool quitting_ = false;
};

}  // namespace tandrel::views
