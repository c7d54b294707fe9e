// The environment, processes and file times for the tests on Windows. There is no RunCommand here:
// the tests that run Linux tools are built on Linux only.
#include <stdlib.h>
#include <windows.h>

#include <stdexcept>

#include <chrono>
#include <string>

#include "TempDir.h"
#include "platform/Platform.h"

namespace drak::test {

void SetEnvironmentValue(const std::string& name, const std::string* value) {
  // _putenv_s keeps the C library's copy and the process environment in step; an empty value
  // removes the variable, as Windows has no empty environment values.
  _putenv_s(name.c_str(), value ? value->c_str() : "");
}

void SetModifiedTime(const std::string& path, std::chrono::system_clock::time_point time) {
  const std::wstring wide = platform::Utf8ToUtf16(path);
  // Folders open only with backup semantics; a link is changed itself, not what it points to.
  HANDLE h = CreateFileW(
      wide.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
  // 100-nanosecond steps since 1601-01-01.
  const long long ticks =
      std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count() / 100 +
      116444736000000000LL;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFF);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  const BOOL ok = SetFileTime(h, nullptr, nullptr, &ft);
  CloseHandle(h);
  if (!ok) throw std::runtime_error("cannot set the time of " + path);
}

long GoneProcessId() {
  // A child that ends at once; its id is free again once the last handle of it is closed.
  wchar_t command[] = L"cmd.exe /c exit 0";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &si, &pi))
    throw std::runtime_error("GoneProcessId: cannot start cmd.exe");
  WaitForSingleObject(pi.hProcess, INFINITE);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<long>(pi.dwProcessId);
}

}  // namespace drak::test
