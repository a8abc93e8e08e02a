/*
 * Turns a pointer position on a frameless window into a resize cursor, or into a resize or move
 * run by the window manager. Both public calls first ask LiveWindowLayout which border edges lie
 * under the point.
 */
#include "Views/Live/FramelessWindowFrame.h"

#include <QWidget>
#include <QWindow>

#include "Live/LiveWindowLayout.h"

namespace tandrel::views::FramelessWindowFrame {

namespace {

LiveWindowLayout::ResizeEdges edgesAt(const QWidget* window, QPoint globalPosition) {
    // A window whose minimum and maximum sizes are equal cannot be resized, so no edge counts,
    // however near the border the point is.
    if (window->minimumSize() == window->maximumSize()) return {};
    QPoint local = window->mapFromGlobal(globalPosition);
    return LiveWindowLayout::resizeEdgesAt(local.x(), local.y(), window->width(), window->height());
}

}  // namespace

Qt::CursorShape cursorAt(const QWidget* window, QPoint globalPosition, Qt::CursorShape otherwise) {
    auto edges = edgesAt(window, globalPosition);
    bool horizontal = edges.left || edges.right;
    bool vertical = edges.top || edges.bottom;
    if (horizontal && vertical) {
        // Left equals top only for top-left and bottom-right, which share the falling diagonal;
        // top-right and bottom-left get the rising one.
        return (edges.left == edges.top) ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    }
    if (horizontal) return Qt::SizeHorCursor;
    if (vertical) return Qt::SizeVerCursor;
    return otherwise;
}

bool startResize(QWidget* window, QPoint globalPosition) {
    auto edges = edgesAt(window, globalPosition);
    // A press off the border, or on a window with no native handle yet, starts nothing and returns
    // false.
    if (!edges.any() || window->windowHandle() == nullptr) return false;
    Qt::Edges qtEdges;
    if (edges.left) qtEdges |= Qt::LeftEdge;
    if (edges.top) qtEdges |= Qt::TopEdge;
    if (edges.right) qtEdges |= Qt::RightEdge;
    if (edges.bottom) qtEdges |= Qt::BottomEdge;
    return window->windowHandle()->startSystemResize(qtEdges);
}

bool startMove(QWidget* window) {
    return window->windowHandle() != nullptr && window->windowHandle()->startSystemMove();
}

}  // namespace tandrel::views::FramelessWindowFrame
