#pragma once

#include <QTimer>
#include <QWidget>

namespace tandrel::views {

// A circular progress indicator that turns while it is shown, 12 px across unless told
// otherwise. It repaints 20 times a second, so a long wait costs next to nothing.
class BusySpinner final : public QWidget {
    Q_OBJECT
public:
    BusySpinner(QSize size, QWidget* parent = nullptr, qreal diameter = 12);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer timer_;
    int angle_ = 0;
    qreal diameter_;
};

}  // namespace tandrel::views
