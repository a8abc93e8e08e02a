#pragma once

#include <QTimer>
#include <QWidget>

namespace tandrel::views {

// A small circular progress indicator that turns while it is shown.
class BusySpinner final : public QWidget {
    Q_OBJECT
public:
    BusySpinner(QSize size, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer timer_;
    int angle_ = 0;
};

}  // namespace tandrel::views
