// TfrmWizardEinde: the end page of every sequence; from here the user can only close, or undo
// the restore that was just made.
#pragma once

#include <QString>

#include "ui/wizard/Base.h"

class QPlainTextEdit;
class QPushButton;

namespace drak::ui {

// The command that undoes a restore into dataFolder, with the folder quoted as the command
// line of this system needs it: cmd.exe and the program's argument rules where the path
// delimiter is '\', a POSIX shell elsewhere.
QString UndoCommandLine(const QString& dataFolder, char pathDelim);

class TfrmWizardEinde : public TfrmWizardBase {
  Q_OBJECT
 public:
  explicit TfrmWizardEinde(IWizardHost& host, QWidget* parent = nullptr);

  QPlainTextEdit* cxMemo1 = nullptr;
  // "Herstel ongedaan maken": on show after a restore or migrate that kept the replaced files.
  QPushButton* btnUndo = nullptr;

 protected:
  bool DoCanPrevious() override { return false; }
  bool DoCanNext() override { return false; }
  // After a restore or migrate that kept the replaced files, the memo names where they are.
  void DoEnterPage() override;

 private:
  void btnUndoClick();
};

}  // namespace drak::ui
