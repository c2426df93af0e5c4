#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace efatura::gui {

// Windows sized from the screen they open on, so that a 1024 × 768 screen shows every window whole.

// The free area (without panels and docks) of the screen the window is on, or its parent's, or the
// primary screen's.
QRect availableArea(const QWidget *window);

// `preferred` bounded by the free area, less room for the frame the window system draws around it.
QSize fittedSize(const QWidget *window, QSize preferred);

// Sizes the window to fittedSize(preferred) (an invalid size keeps the current one) and, each time it is
// shown, keeps it whole inside the free area: shrunk where it is larger (never below its minimum size)
// and moved in where it sticks out. Content larger than the window belongs in a scroll area.
void fitToScreen(QWidget *window, QSize preferred = QSize());

// True when the window's frame lies inside the free area of its screen.
bool isInsideScreen(const QWidget *window);

} // namespace efatura::gui
