/*
 * Draws the login window's pictures with QPainter at a requested logical size and device pixel
 * ratio, each on a transparent canvas. It also loads the program icon from the compiled-in
 * resource, which is registered first.
 */
#include "Artwork.h"

#include <QIcon>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

// Outside any namespace, as Q_INIT_RESOURCE requires; a static library's resources are otherwise
// dropped by the linker.
static void initAppIconResource()
{
    Q_INIT_RESOURCE(appicon);
}

namespace efatura::gui {

namespace {

// Physical pixels are the logical size times the ratio: size 72 at ratio 2 gives a 144×144 pixmap
// that paints as 72×72, so callers draw in logical units. The transparent fill means only the
// drawn shapes show.
QPixmap canvas(int size, qreal dpr)
{
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

} // namespace

QPixmap logoPixmap(int size, qreal dpr)
{
    QPixmap pixmap = canvas(size, dpr);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Every coordinate is a fraction of the size, so the drawing scales. The sheet spans 0.18–0.84
    // across and 0.06–0.94 down, and the fold is the triangle cut from its top-right corner.
    const qreal s = size;
    // A sheet of paper with a folded corner and an "e" on it.
    QPainterPath sheet;
    sheet.moveTo(s * 0.18, s * 0.06);
    sheet.lineTo(s * 0.62, s * 0.06);
    sheet.lineTo(s * 0.84, s * 0.28);
    sheet.lineTo(s * 0.84, s * 0.94);
    sheet.lineTo(s * 0.18, s * 0.94);
    sheet.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255));
    p.drawPath(sheet);
    QPainterPath fold;
    fold.moveTo(s * 0.62, s * 0.06);
    fold.lineTo(s * 0.62, s * 0.28);
    fold.lineTo(s * 0.84, s * 0.28);
    fold.closeSubpath();
    p.setBrush(QColor(190, 214, 240));
    p.drawPath(fold);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(int(s * 0.5));
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(21, 88, 160));
    p.drawText(QRectF(s * 0.18, s * 0.3, s * 0.66, s * 0.6), Qt::AlignCenter, QStringLiteral("e"));
    return pixmap;
}

QPixmap helpPixmap(int size, const QColor &color, qreal dpr)
{
    QPixmap pixmap = canvas(size, dpr);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // The ring's pen grows with the size but never drops below 1.5: s/14 is under 1.5 for sizes
    // below 21, and size 30 gives about 2.14.
    p.setPen(QPen(color, qMax(1.5, s / 14)));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(s * 0.08, s * 0.08, s * 0.84, s * 0.84));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(int(s * 0.58));
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, QStringLiteral("?"));
    return pixmap;
}

QIcon closeIcon(int size, const QColor &color)
{
    // Always drawn at ratio 2, whatever the screen. The inset m is 0.28 of the size, so at 16 each
    // stroke of the cross runs from 4.48 to 11.52.
    QPixmap pixmap = canvas(size, 2.0);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap));
    const qreal m = size * 0.28;
    p.drawLine(QPointF(m, m), QPointF(size - m, size - m));
    p.drawLine(QPointF(size - m, m), QPointF(m, size - m));
    return QIcon(pixmap);
}

QIcon appIcon()
{
    // The resource has to be registered before the ":/efatura" path can resolve.
    initAppIconResource();
    return QIcon(QStringLiteral(":/efatura/efatura.svg"));
}

void BrandPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient runs diagonally from corner to corner. The two circles are almost transparent
    // white (alpha 18 and 12) and sized from the width, one off the top-right and one centred on
    // the bottom edge near the left.
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0.0, QColor(13, 52, 99));
    gradient.setColorAt(1.0, QColor(28, 112, 182));
    p.fillRect(rect(), gradient);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 18));
    const qreal w = width();
    const qreal h = height();
    p.drawEllipse(QPointF(w * 0.95, h * 0.12), w * 0.45, w * 0.45);
    p.setBrush(QColor(255, 255, 255, 12));
    p.drawEllipse(QPointF(w * 0.05, h * 1.0), w * 0.6, w * 0.6);
}

} // namespace efatura::gui
