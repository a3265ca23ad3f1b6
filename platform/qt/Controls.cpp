/*
 * Draws bevelled panels and builds button icons from SVG pictures. A panel paints by running one
 * bevel routine twice over the same shrinking rectangle, which places the inner bevel inside the
 * outer. Icons are rendered to pixmaps in advance, and Qt picks one by mode and pixel ratio.
 */
#include "platform/qt/Controls.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace platform::qt {
namespace {

// Shrinks rect by one pixel on each side per pass, so the caller gets back the area inside the
// bevel; bvNone leaves it as it was.
void DrawBevel(QPainter& painter, QRect& rect, TBevelCut cut, int width, const QPalette& palette) {
    if (cut == bvNone) return;
    const QColor topLeft =
        cut == bvRaised ? palette.color(QPalette::Light) : palette.color(QPalette::Dark);
    const QColor bottomRight =
        cut == bvRaised ? palette.color(QPalette::Dark) : palette.color(QPalette::Light);
    for (int i = 0; i < width; ++i) {
        painter.setPen(topLeft);
        painter.drawLine(rect.topLeft(), rect.topRight());
        painter.drawLine(rect.topLeft(), rect.bottomLeft());
        painter.setPen(bottomRight);
        painter.drawLine(rect.bottomLeft(), rect.bottomRight());
        painter.drawLine(rect.topRight(), rect.bottomRight());
        rect.adjust(1, 1, -1, -1);
    }
}

QPixmap RenderSvg(QSvgRenderer& renderer, int size, qreal ratio) {
    const int pixels = qRound(size * ratio);
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    // Set after painting, so that the picture fills the raw pixels: size 16 at ratio 2 is drawn on
    // 32 pixels and still counts as 16 wide.
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

void AddSvg(QIcon& icon, const QString& svg, int size, QIcon::Mode mode) {
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) return;
    for (const qreal ratio : {1.0, 2.0})
        icon.addPixmap(RenderSvg(renderer, size, ratio), mode);
}

} // namespace

TPanel::TPanel(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
}

void TPanel::SetBevels(TBevelCut outer, TBevelCut inner, int bevelWidth) {
    FBevelOuter = outer;
    FBevelInner = inner;
    FBevelWidth = bevelWidth;
    update();
}

int TPanel::BorderWidth() const {
    // Each comparison counts as 0 or 1: two bevels of width 2 take 4 pixels.
    return ((FBevelOuter != bvNone) + (FBevelInner != bvNone)) * FBevelWidth;
}

void TPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QRect rect = this->rect();
    DrawBevel(painter, rect, FBevelOuter, FBevelWidth, palette());
    DrawBevel(painter, rect, FBevelInner, FBevelWidth, palette());
}

QIcon GlyphIcon(const QString& normalSvg, const QString& disabledSvg, int size) {
    QIcon icon;
    AddSvg(icon, normalSvg, size, QIcon::Normal);
    // Without a disabled picture, Qt derives a greyed one from the normal picture.
    if (!disabledSvg.isEmpty()) AddSvg(icon, disabledSvg, size, QIcon::Disabled);
    return icon;
}

} // namespace platform::qt
