// The real dialogs behind the seam.
#include "ui/Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "core/Errors.h"

namespace drak::ui {

namespace {
DialogSeam& Seam() {
  static DialogSeam seam;
  return seam;
}

QMessageBox::Icon ToQt(TMsgIcon icon) {
  switch (icon) {
    case TMsgIcon::Question:
      return QMessageBox::Question;
    case TMsgIcon::Warning:
      return QMessageBox::Warning;
    case TMsgIcon::Error:
      return QMessageBox::Critical;
    case TMsgIcon::Information:
      return QMessageBox::Information;
  }
  return QMessageBox::NoIcon;
}
}  // namespace

DialogSeam SetDialogSeam(DialogSeam seam) {
  DialogSeam old = std::move(Seam());
  Seam() = std::move(seam);
  return old;
}

bool AskYesNo(const QString& text, const QString& caption, TMsgIcon icon) {
  if (Seam().askYesNo) return Seam().askYesNo(text, caption, icon);
  QMessageBox box(ToQt(icon), caption, text, QMessageBox::Yes | QMessageBox::No);
  box.setObjectName("BevestigBox");
  // Dutch also where Qt's own translation is not installed.
  box.button(QMessageBox::Yes)->setText(QStringLiteral("&Ja"));
  box.button(QMessageBox::No)->setText(QStringLiteral("&Nee"));
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void ShowMessage(const QString& text, const QString& caption, TMsgIcon icon) {
  if (Seam().showMessage) return Seam().showMessage(text, caption, icon);
  QMessageBox box(ToQt(icon), caption, text, QMessageBox::Ok);
  // Messages carry folder and file names; none of it is markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

std::optional<QString> BrowseForFolder(const QString& title, const QString& startFolder) {
  if (Seam().browseFolder) return Seam().browseFolder(title, startFolder);
  // Qt's own dialog rather than the desktop's, so that it speaks Dutch whatever the desktop's
  // language; its labels are set here for when Qt's translation is not installed.
  QFileDialog dialog(nullptr, title, startFolder);
  dialog.setObjectName("MapKiezen");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("Zoeken in:"));
  dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Map:"));
  dialog.setLabelText(QFileDialog::FileType, QStringLiteral("Bestanden van type:"));
  dialog.setLabelText(QFileDialog::Accept, QStringLiteral("&Kiezen"));
  dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Annuleren"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const QString chosen = dialog.selectedFiles().constFirst();
  if (chosen.isEmpty()) return std::nullopt;
  return chosen;
}

void ShowException(const std::exception& e) {
  if (dynamic_cast<const EAbort*>(&e)) return;
  ShowMessage(QString::fromUtf8(e.what()), QApplication::applicationDisplayName(), TMsgIcon::Error);
}

}  // namespace drak::ui
