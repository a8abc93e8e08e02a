#pragma once

#include <QWidget>
#include <string>
#include <vector>

class QMimeData;

namespace tandrel {
class MenuBarController;
}

namespace tandrel::views {

// The popover's target for audio and video files dragged from a file manager (a tray
// icon takes no drops here). Every drag callback asks the controller whether the
// files are acceptable; an accepted drop goes to the controller's drop handler.
class DropZoneView final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* prompt = "Drop audio or video files here to transcribe them";

    explicit DropZoneView(MenuBarController& controller, QWidget* parent = nullptr);

    // The drag's local files as "file:" URLs in the drag's order; other URLs are left out.
    static std::vector<std::string> extractURLs(const QMimeData* data);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool isAcceptable(const QMimeData* data) const;

    MenuBarController& controller_;
    bool isTargeted_ = false;
};

}  // namespace tandrel::views
