/*
 * Keeps top-level windows within the free area of their screen. fitToScreen() sizes a window from
 * a preferred size bounded by that area, less a guessed frame. Once per window, it also attaches
 * an event filter that on every Show moves and shrinks the window inside that area, at the show
 * and again on the next event-loop turn. availableArea() chooses the window's own screen when the
 * window is shown, its parent's before that, and the primary screen otherwise.
 */
#include "ScreenFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace efatura::gui {

namespace {

// Room for a title bar and borders, before the window system has said how large they are.
QSize frameAllowance(const QWidget *window)
{
    if (window->windowFlags() & Qt::FramelessWindowHint)
        return {0, 0};
    return {16, 40};
}

QSize frameOf(const QWidget *window)
{
    // Before the window system reports a frame, the two geometries match and the difference is 0 ×
    // 0, which is empty, so the guessed allowance is used instead.
    const QSize frame = window->frameGeometry().size() - window->geometry().size();
    return frame.isValid() && !frame.isEmpty() ? frame : frameAllowance(window);
}

// Shrinks and moves a shown window into the free area of its screen.
void keepInside(QWidget *window)
{
    const QRect area = availableArea(window);
    if (area.isEmpty())
        return;
    const QSize frame = frameOf(window);
    // For example, a free area of 1024 × 728 with a 16 × 40 frame gives room of 1008 × 688. A
    // minimum size larger than that wins, and the window stays larger than the area.
    const QSize room = (area.size() - frame).expandedTo(window->minimumSize());
    if (window->width() > room.width() || window->height() > room.height())
        window->resize(window->size().boundedTo(room));
    const QRect outer = window->frameGeometry();
    if (area.contains(outer))
        return;
    QPoint topLeft = outer.topLeft();
    // A window too large for the area, or wholly outside it, is centred; otherwise its position is
    // kept and only clamped.
    if (outer.width() > area.width() || outer.height() > area.height() || !area.intersects(outer))
        topLeft = area.center() - QPoint(outer.width() / 2, outer.height() / 2);
    // std::max keeps the clamp's upper bound at or above the lower one when the frame is wider
    // than the area, pinning the frame to the left edge (and likewise to the top edge below).
    topLeft.setX(
        std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - outer.width() + 1)));
    topLeft.setY(
        std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() - outer.height() + 1)));
    window->move(topLeft);
}

class ScreenFitter : public QObject {
public:
    // Parented to the window, so it is deleted with it; the QPointer guards the deferred second
    // pass.
    explicit ScreenFitter(QWidget *window) : QObject(window), m_window(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Show) {
            keepInside(m_window);
            // The window system may place the window and tell its frame only after the show.
            QTimer::singleShot(0, this, [this] {
                if (m_window && m_window->isVisible())
                    keepInside(m_window);
            });
        }
        // Returning false lets the Show event reach the window as usual.
        return false;
    }

private:
    QPointer<QWidget> m_window;
};

} // namespace

QRect availableArea(const QWidget *window)
{
    const QScreen *screen = nullptr;
    if (window) {
        if (const QWidget *top = window->window(); top->windowHandle() && top->isVisible())
            screen = top->screen();
        else if (const QWidget *parent = top->parentWidget())
            screen = parent->window()->screen();
    }
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // Without any screen the result is a null rect, which callers treat as empty and leave the
    // size alone.
    return screen ? screen->availableGeometry() : QRect();
}

QSize fittedSize(const QWidget *window, QSize preferred)
{
    const QRect area = availableArea(window);
    if (area.isEmpty())
        return preferred;
    // The guessed allowance is used here because the window may not be shown yet.
    return preferred.boundedTo(area.size() - frameAllowance(window));
}

void fitToScreen(QWidget *window, QSize preferred)
{
    if (preferred.isValid())
        window->resize(fittedSize(window, preferred));
    // The dynamic property stops repeated calls from installing a second filter.
    if (!window->property("efaturaScreenFit").toBool()) {
        window->setProperty("efaturaScreenFit", true);
        new ScreenFitter(window);
    }
}

bool isInsideScreen(const QWidget *window)
{
    return availableArea(window).contains(window->frameGeometry());
}

} // namespace efatura::gui
