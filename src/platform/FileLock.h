// Operating-system locks on files: whether another process holds a file, and lock files that
// keep a second run away from what a run is working on.
#pragma once

#include <string>

#include "platform/File.h"

namespace drak::platform {

// True when another process holds `path` (UTF-8) so that replacing or copying it now would
// meet a program in the middle of its work: on Windows it is open for writing elsewhere (or
// byte-range locked), on POSIX another process holds a record lock on it, which is also how
// Wine shows the locks of the Windows programs it runs. On POSIX the locks this process holds
// itself do not count (Windows cannot tell its handles apart). A file that does not exist or
// cannot be opened answers false.
bool FileInUseByOtherProcess(const std::string& path);

// A lock file: held by one process at a time, freed by the system when its holder ends in any
// way (a crash or a switched-off computer included), and seen by every computer that reaches
// the folder where the file system passes locks on (NFS and SMB do). The holder's own text
// (who holds it, for a message) is in the file for others to read. Move-only.
class LockFile {
 public:
  LockFile() = default;
  ~LockFile();
  LockFile(LockFile&& other) noexcept;
  LockFile& operator=(LockFile&& other) noexcept;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  // Creates path when it is missing and takes it without waiting, with `content` as its text.
  // When another process (or another LockFile of this one) holds it, the answer is success
  // with held set, and holderContent gets the holder's text (empty when it cannot be read).
  Status Take(const std::string& path, const std::string& content, bool& held,
              std::string& holderContent);
  bool IsTaken() const;
  // Removes the file and lets it go.
  void Release() noexcept;

 private:
  std::string FPath;
#ifdef _WIN32
  void* FHandle = nullptr;
#else
  int FFd = -1;
#endif
};

// A hold on a file this process is writing under a temporary name, so that no other run takes
// it for the leftover of a killed one (RemoveFileUnlessHeld). It follows the file through a
// rename. Move-only.
class FileHold {
 public:
  FileHold() = default;
  ~FileHold();
  FileHold(FileHold&& other) noexcept;
  FileHold& operator=(FileHold&& other) noexcept;
  FileHold(const FileHold&) = delete;
  FileHold& operator=(const FileHold&) = delete;

  Status Hold(const std::string& path);
  bool IsHeld() const;
  void Release() noexcept;

 private:
#ifdef _WIN32
  void* FHandle = nullptr;
#else
  int FFd = -1;
#endif
};

// Removes the regular file `path` unless a process holds it (a LockFile, a FileHold, a lock
// or, on Windows, an open handle of any kind). removed tells which; a link is never removed.
Status RemoveFileUnlessHeld(const std::string& path, bool& removed);

}  // namespace drak::platform
