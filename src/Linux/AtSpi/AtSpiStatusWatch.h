#pragma once

#include <QObject>
#include <functional>

namespace tandrel::platform {

// Calls `changed` on the main thread whenever the accessibility bus launcher
// announces a change of its status (org.a11y.Status.IsEnabled switched by any
// program), so that the accessibility permission is read again. Needs the Qt
// application; main thread only.
class AtSpiStatusWatch final : public QObject {
    Q_OBJECT
public:
    explicit AtSpiStatusWatch(std::function<void()> changed);
    ~AtSpiStatusWatch() override;

    bool isWatching() const { return watching_; }

private slots:
    void propertiesChanged();

private:
    std::function<void()> changed_;
    bool watching_ = false;
};

}  // namespace tandrel::platform
