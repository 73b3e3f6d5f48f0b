/*
 * Paints the icon from vector shapes on each request and stores no image. QIcon calls the
 * DrawnIcon engine, whose paint() and pixmap() both end in DrawIcon(), so either route gives the
 * same picture. Mode and state are ignored, so a disabled icon looks like a normal one.
 */
#include "ProgramIcon.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>

namespace app {
namespace {

// packaging/vad-orador.svg, shape for shape, on its 64-unit canvas.
void DrawIcon(QPainter& painter, const QRect& rect) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(rect.topLeft());
  // A 32-pixel square gives a factor of 0.5, so the 40 by 36 body covers 20 by 18 pixels.
  painter.scale(rect.width() / 64.0, rect.height() / 64.0);
  painter.setPen(Qt::NoPen);
  const auto fill = [&painter](const char* colour) { painter.setBrush(QColor(colour)); };

  fill("#2f5d8a");  // the tracker
  painter.drawRoundedRect(QRectF(8, 20, 40, 36), 5, 5);
  fill("#dce8f4");
  painter.drawRoundedRect(QRectF(13, 25, 30, 12), 2, 2);
  fill("#f2c14e");
  painter.drawEllipse(QPointF(18, 47), 3, 3);
  fill("#7fc97f");
  painter.drawEllipse(QPointF(28, 47), 3, 3);
  painter.setPen(QPen(QColor("#2f5d8a"), 3, Qt::SolidLine, Qt::RoundCap));  // its antenna
  painter.drawLine(QPointF(40, 20), QPointF(40, 6));
  // Otherwise the pin would get the antenna's outline.
  painter.setPen(Qt::NoPen);

  QPainterPath pin;  // the map pin
  pin.moveTo(48, 30);
  pin.cubicTo(42, 30, 38, 34.5, 38, 40);
  pin.cubicTo(38, 47, 48, 58, 48, 58);
  pin.cubicTo(48, 58, 58, 47, 58, 40);
  pin.cubicTo(58, 34.5, 54, 30, 48, 30);
  fill("#d94841");
  painter.drawPath(pin);
  fill("#ffffff");
  painter.drawEllipse(QPointF(48, 40), 3.5, 3.5);
  painter.restore();
}

class DrawnIcon : public QIconEngine {
 public:
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
    DrawIcon(*painter, rect);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap pixmap(size);
    // A new QPixmap's pixels are undefined and would show around the shapes.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(&painter, pixmap.rect(), mode, state);
    return pixmap;
  }
  QIconEngine* clone() const override { return new DrawnIcon; }
};

}  // namespace

QIcon ProgramIcon() {
  // QIcon takes ownership of the engine.
  return QIcon(new DrawnIcon);
}

}  // namespace app
