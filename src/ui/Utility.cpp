// TUtility: version text, program file name, opening an address with its default handler.
#include "ui/Utility.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "platform/Platform.h"

namespace drak::ui {

namespace {

// Result codes as the shell reports them: above 32 success; SE_ERR_NOASSOC when no handler
// took the target, SE_ERR_FNF for an empty target.
constexpr int kShellOk = 42;
constexpr int kShellNoHandler = 31;
constexpr int kShellFileNotFound = 2;

// Removes blanks and control characters at both ends.
QString TrimControl(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text.at(begin).unicode() <= 0x20) ++begin;
  while (end > begin && text.at(end - 1).unicode() <= 0x20) --end;
  return text.mid(begin, end - begin);
}

const char* ValueNameOfKind(int kind) {
  switch (kind) {
    case 0:
      return "FileVersion";
    case 1:
      return "ProductVersion";
    default:
      return nullptr;
  }
}

}  // namespace

QString TUtility::GetFileVersionString(const QString& FileName, int Kind) {
  QString file = TrimControl(FileName);
  if (file.isEmpty()) file = ProgramFileName();
  const char* valueName = ValueNameOfKind(Kind);
  if (!valueName || file.isEmpty()) return {};
  // The platform layer takes UTF-8 names on every system; encodeName would give the ANSI code
  // page on Windows, which cannot hold every folder name.
  return QString::fromStdString(platform::FileVersionValue(file.toStdString(), valueName));
}

QString TUtility::ProgramFileName() {
  QString name = QString::fromStdString(platform::ModuleFileName());
  const qsizetype at = name.indexOf(QStringLiteral("\\\\?\\"));
  if (at >= 0) name.remove(at, 4);
  return name;
}

int TUtility::ShellOpen(const QString& Target, int ShowCommand) {
  Q_UNUSED(ShowCommand);  // the desktop decides how the handler's window appears
  const QString target = Target.trimmed();
  if (target.isEmpty()) return kShellFileNotFound;
  QUrl url = QUrl::fromUserInput(target, QDir::currentPath(), QUrl::AssumeLocalFile);
  if (!url.isValid()) return kShellFileNotFound;
  if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile())) return kShellFileNotFound;
  return QDesktopServices::openUrl(url) ? kShellOk : kShellNoHandler;
}

}  // namespace drak::ui
