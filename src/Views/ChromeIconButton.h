#pragma once

#include <QAbstractButton>
#include <QColor>
#include <functional>
#include <optional>
#include <string>

namespace tandrel::views {

// The windows' small square icon button: a symbol in a 28-wide frame of the given
// height, a rounded field that shows on hover and dims while pressed, a hover
// outline, an accent ring while it has the keyboard focus; the help text is the tooltip and the accessibility label.
class ChromeIconButton final : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        std::string systemName;
        std::string helpText;
        QColor foregroundColor;
        std::optional<QColor> backgroundColor;  // none: the hover-dependent default
        int height = 28;
        bool isEnabled = true;
    };

    ChromeIconButton(Look look, std::function<void()> action, QWidget* parent = nullptr);

    void setLook(Look look);
    const Look& look() const { return look_; }
    // The pointer is over it now: the enter and leave events alone miss the pointer
    // left behind when the window hides, a menu takes the pointer or a resize moves
    // the button away.
    bool isHovering() const;

    QSize sizeHint() const override { return {28, look_.height}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Look look_;
    bool isHovering_ = false;
};

}  // namespace tandrel::views
