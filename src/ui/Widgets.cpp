// Clickable, link and eliding labels; the text pages' memo.
#include "ui/Widgets.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>

#include "ui/Style.h"

namespace drak::ui {

// Turns labels into small controls by overriding their mouse and paint events. A press and a
// release of the left button pair up through FPressed into one clicked(), which the link label
// inherits, adding a hover colour through its palette. The eliding label and the memo factory work
// on their own.
TClickLabel::TClickLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

void TClickLabel::mousePressEvent(QMouseEvent* event) {
  // Pressing another button while the left one is held clears the flag, so that click is dropped.
  FPressed = event->button() == Qt::LeftButton;
  QLabel::mousePressEvent(event);
}

void TClickLabel::mouseReleaseEvent(QMouseEvent* event) {
  const bool click =
      FPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  // Cleared before clicked() goes out as the last step, so a slot finds no press pending.
  FPressed = false;
  QLabel::mouseReleaseEvent(event);
  if (click) emit clicked();
}

TLinkLabel::TLinkLabel(const QString& text, QWidget* parent) : TClickLabel(text, parent) {
  QFont f = font();
  f.setUnderline(true);
  setFont(f);
  setCursor(Qt::PointingHandCursor);
  // Gives the link its resting colour before the mouse has ever entered it.
  SetHot(false);
}

void TLinkLabel::enterEvent(QEnterEvent* event) {
  SetHot(true);
  TClickLabel::enterEvent(event);
}

void TLinkLabel::leaveEvent(QEvent* event) {
  SetHot(false);
  TClickLabel::leaveEvent(event);
}

void TLinkLabel::SetHot(bool hot) {
  FHot = hot;
  QPalette p = palette();
  p.setColor(QPalette::WindowText, QColor::fromRgb(hot ? look::kLinkHover : look::kAccent));
  setPalette(p);
}

// Replaces QLabel's painting, so a frame or rich text is not drawn; the fit is worked out afresh
// at each paint and follows the width.
void TElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect area = contentsRect();
  const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
  painter.setPen(palette().color(QPalette::WindowText));
  painter.setFont(font());
  painter.drawText(area, static_cast<int>(alignment()) | Qt::TextSingleLine, shown);
}

QPlainTextEdit* CreatePageMemo(QWidget* parent, const QRect& geometry, const QStringList& lines) {
  auto* memo = new QPlainTextEdit(parent);
  memo->setObjectName("cxMemo1");
  memo->setGeometry(geometry);
  memo->setFrameShape(QFrame::NoFrame);
  memo->setReadOnly(true);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memo->document()->setDocumentMargin(0);
  memo->setPlainText(lines.join(QLatin1Char('\n')));
  return memo;
}

}  // namespace drak::ui
