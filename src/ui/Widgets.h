// Small widgets of the wizard's look: clickable and link labels, an eliding title label and
// the read-only text memo of the text pages.
#pragma once

#include <QLabel>
#include <QStringList>

class QPlainTextEdit;

namespace drak::ui {

// A label that reports a click of the left mouse button (press and release inside it).
class TClickLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TClickLabel(const QString& text, QWidget* parent = nullptr);

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool FPressed = false;
};

// A clickable label that looks like a link: underlined, a hand cursor, another colour while
// the mouse is over it.
class TLinkLabel : public TClickLabel {
  Q_OBJECT
 public:
  explicit TLinkLabel(const QString& text, QWidget* parent = nullptr);
  bool Hot() const { return FHot; }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void SetHot(bool hot);
  bool FHot = false;
};

// A label that draws its text on one line, ending in an ellipsis when it does not fit;
// text() keeps the whole text.
class TElidedLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The read-only, borderless memo of a text page with the given lines, one per line.
QPlainTextEdit* CreatePageMemo(QWidget* parent, const QRect& geometry, const QStringList& lines);

}  // namespace drak::ui
