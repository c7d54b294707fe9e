// Draws the wizard's banner picture (255 x 100) once; the PNG is kept in resources/.
// Build and run:  g++ -std=c++20 -fPIC banner.cpp $(pkg-config --cflags --libs Qt6Gui) -o banner
//                 QT_QPA_PLATFORM=offscreen ./banner ../../resources/banner.png
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc < 2) return 2;
  QImage img(255, 100, QImage::Format_ARGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);

  // A soft band behind the mark.
  QLinearGradient band(0, 0, 255, 0);
  band.setColorAt(0, QColor(0xE4, 0xEB, 0xF3));
  band.setColorAt(1, QColor(0xFF, 0xFF, 0xFF));
  p.fillRect(QRect(0, 0, 255, 100), band);

  // The mark: two stacked discs (a database) with a green arrow curving round them.
  const QColor blue(0x3E, 0x6A, 0x99), dark(0x1F, 0x2B, 0x3A), green(0x28, 0xD3, 0x00);
  p.setPen(Qt::NoPen);
  for (int i = 2; i >= 0; --i) {
    const int y = 30 + i * 14;
    p.setBrush(i == 0 ? blue.lighter(125) : blue);
    p.drawRect(QRectF(18, y, 44, 14));
    p.setBrush(blue.lighter(140 - i * 10));
    p.drawEllipse(QRectF(18, y - 6, 44, 12));
  }
  p.setBrush(blue.darker(110));
  p.drawEllipse(QRectF(18, 66, 44, 12));
  QPainterPath arrow;
  arrow.moveTo(70, 74);
  arrow.cubicTo(88, 66, 90, 34, 72, 22);
  QPen arc(green, 5, Qt::SolidLine, Qt::RoundCap);
  p.setPen(arc);
  p.setBrush(Qt::NoBrush);
  p.drawPath(arrow);
  p.setPen(Qt::NoPen);
  p.setBrush(green);
  QPolygonF head;
  head << QPointF(64, 16) << QPointF(78, 16) << QPointF(73, 29);
  p.drawPolygon(head);

  // The words.
  QFont big(QStringLiteral("DejaVu Sans"));
  big.setPixelSize(30);
  big.setBold(true);
  p.setFont(big);
  p.setPen(dark);
  p.drawText(QRect(98, 18, 157, 36), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Quarn"));
  QFont small(QStringLiteral("DejaVu Sans"));
  small.setPixelSize(12);
  p.setFont(small);
  p.setPen(blue);
  p.drawText(QRect(99, 54, 156, 18), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("Backup & Migratie"));
  p.setPen(QPen(green, 2));
  p.drawLine(100, 76, 200, 76);
  p.end();
  return img.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
