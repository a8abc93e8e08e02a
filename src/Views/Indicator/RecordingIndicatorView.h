#pragma once

#include <QImage>
#include <QWidget>
#include <array>

#include "UI/RecordingIndicatorWindow.h"

namespace tandrel::views {

// The pill: a frameless window above the others that never takes the focus and lets
// the pointer through, drawn from the view model's frames.
class RecordingIndicatorView final : public QWidget, public RecordingIndicatorWindow {
    Q_OBJECT
public:
    RecordingIndicatorView(const Rect& frame, RecordingIndicatorViewModel& model);

    void setAlpha(double alpha) override;
    void orderFront() override;
    void orderOut() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QImage& pill(const RecordingIndicatorFrame& frame);

    RecordingIndicatorViewModel& model_;
    QImage pill_;  // background, sheen and rims
    std::array<Rgba, 2> pillGradient_{};
    Subscription frames_;
};

// Makes indicator windows on the primary screen.
class QtRecordingIndicatorDisplay final : public RecordingIndicatorDisplay {
public:
    std::optional<Rect> mainScreenFrame() const override;
    std::unique_ptr<RecordingIndicatorWindow> makeWindow(const Rect& frame,
                                                         RecordingIndicatorViewModel& model) override;
};

}  // namespace tandrel::views
