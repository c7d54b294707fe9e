// The stamp of an open file on Windows: its end-of-file position, last-write and change times.
#include "platform/FileStamp.h"

#include <windows.h>

namespace drak::platform {

Status QueryStamp(const File& file, FileStamp& stamp) {
  const HANDLE h = static_cast<HANDLE>(file.FFd);
  FILE_BASIC_INFO basic{};
  FILE_STANDARD_INFO standard{};
  if (!::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) ||
      !::GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard))
    return Status(static_cast<int>(::GetLastError()));
  stamp.size = standard.EndOfFile.QuadPart;
  stamp.modified = basic.LastWriteTime.QuadPart;
  stamp.changed = basic.ChangeTime.QuadPart;
  return {};
}

}  // namespace drak::platform
