// The look of the wizard and the regional formats handed to core.
#include "ui/Style.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QProxyStyle>
#include <QRegularExpression>
#include <QStyleFactory>

namespace drak::ui {

namespace {

// The native Windows style where Qt has it (its plugin ships beside the Windows program),
// else Fusion, which looks the same on every system.
QString BaseStyleName() {
  const QString native = QStringLiteral("windowsvista");
  return QStyleFactory::keys().contains(native, Qt::CaseInsensitive) ? native
                                                                     : QStringLiteral("Fusion");
}

// Answers '#' as the password character; everything else comes from the base style.
class THashEchoStyle : public QProxyStyle {
 public:
  THashEchoStyle() : QProxyStyle(QStyleFactory::create(BaseStyleName())) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return '#';
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

QColor Rgb(unsigned value) { return QColor::fromRgb(value); }

// Removes the time-zone fields ("t", "tttt") and what then dangles at the ends.
QString WithoutTimeZone(const QString& format) {
  QString out;
  bool quoted = false;
  for (const QChar c : format) {
    if (c == QLatin1Char('\'')) quoted = !quoted;
    if (!quoted && c == QLatin1Char('t')) continue;
    out += c;
  }
  return out.trimmed();
}

// The first character after the hour field that is not a format letter.
QString TimeSeparatorOf(const QString& format) {
  const qsizetype hour = format.indexOf(QRegularExpression(QStringLiteral("[Hh]")));
  if (hour < 0) return QStringLiteral(":");
  for (qsizetype i = hour; i < format.size(); ++i) {
    const QChar c = format.at(i);
    if (!c.isLetter() && c != QLatin1Char('\'')) return QString(c);
  }
  return QStringLiteral(":");
}

}  // namespace

QString UiFontFamily() {
  const QStringList families = QFontDatabase::families();
  // Without Tahoma, the condensed DejaVu face comes closest to its width, so the texts fit
  // the fixed sizes of the controls.
  for (const QString& wanted : {QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"),
                                QStringLiteral("DejaVu Sans")}) {
    if (families.contains(wanted, Qt::CaseInsensitive)) return wanted;
  }
  return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

void ApplyLook(QApplication& app) {
  app.setStyle(QStyleFactory::create(BaseStyleName()));

  QPalette p;
  p.setColor(QPalette::Window, Rgb(look::kPanel));
  p.setColor(QPalette::WindowText, Rgb(look::kText));
  p.setColor(QPalette::Base, Rgb(look::kContent));
  p.setColor(QPalette::AlternateBase, Rgb(0xF1F4F8));
  p.setColor(QPalette::Text, Rgb(look::kText));
  p.setColor(QPalette::Button, Rgb(0xE9EEF4));
  p.setColor(QPalette::ButtonText, Rgb(look::kText));
  p.setColor(QPalette::Highlight, Rgb(look::kAccent));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Link, Rgb(look::kAccent));
  p.setColor(QPalette::ToolTipBase, Rgb(0xFFFFE1));
  p.setColor(QPalette::ToolTipText, Rgb(look::kText));
  p.setColor(QPalette::Mid, Rgb(look::kPanelDark));
  p.setColor(QPalette::Disabled, QPalette::WindowText, Rgb(0x8A96A6));
  p.setColor(QPalette::Disabled, QPalette::Text, Rgb(0x8A96A6));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, Rgb(0x8A96A6));
  app.setPalette(p);

  QFont font(UiFontFamily());
  font.setPointSize(8);
  app.setFont(font);
}

void UseHashPasswordEcho(QLineEdit* edit) {
  if (!edit) return;
  // One style object for all password boxes; the application owns it.
  static QPointer<QStyle> style;
  if (!style) {
    style = new THashEchoStyle;
    style->setParent(qApp);
  }
  edit->setEchoMode(QLineEdit::Password);
  edit->setStyle(style);
}

RegionalSettings RegionalFromLocale(const QLocale& locale) {
  RegionalSettings rs;
  rs.decimalSeparator = locale.decimalPoint().toStdString();
  rs.shortDateFormat = locale.dateFormat(QLocale::ShortFormat).toStdString();
  const QString time = WithoutTimeZone(locale.timeFormat(QLocale::LongFormat));
  rs.longTimeFormat = time.toStdString();
  rs.timeSeparator = TimeSeparatorOf(time).toStdString();
  return rs;
}

void ApplyRegionalSettings() {
  // A system without regional settings (the C locale) gets the Dutch ones the product is used
  // with, rather than "20 12 2026" and a decimal point.
  QLocale locale = QLocale::system();
  if (locale.language() == QLocale::C) locale = QLocale(QLocale::Dutch, QLocale::Netherlands);
  SetRegional(RegionalFromLocale(locale));
}

}  // namespace drak::ui
