// TUtility: the program's version text, its own file name, and opening an address.
#pragma once

#include <QString>

namespace drak::ui {

// Show command for ShellOpen: show the window it opens in its current size and position.
inline constexpr int SW_SHOW = 5;

class TUtility {
 public:
  TUtility() = delete;

  // A value of the Dutch block 041304E4 of a file's version information; kind 0 reads
  // "FileVersion", kind 1 "ProductVersion". An empty (or blank) file name means the program
  // file itself. Empty when the file has no such value or the kind is unknown.
  static QString GetFileVersionString(const QString& FileName, int Kind);

  // The full path of the running program's file.
  static QString ProgramFileName();

  // Hands Target (a web address, a file or a folder) to the desktop's default handler. Returns
  // a result code as the shell gives one: more than 32 on success, 32 or less on failure.
  static int ShellOpen(const QString& Target, int ShowCommand);
};

}  // namespace drak::ui
