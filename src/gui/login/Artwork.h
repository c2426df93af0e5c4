#pragma once

#include <QPixmap>
#include <QWidget>

namespace efatura::gui {

// Pictures of the login window, drawn rather than shipped, so they stay sharp at any scale.
QPixmap logoPixmap(int size, qreal devicePixelRatio = 1.0);
QPixmap helpPixmap(int size, const QColor &color, qreal devicePixelRatio = 1.0);
QIcon closeIcon(int size, const QColor &color);
// The program's icon, the same drawing as the desktop menu's (needs Qt's SVG support).
QIcon appIcon();

// A panel painted with the program's blue gradient and a few soft circles.
class BrandPanel : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace efatura::gui
