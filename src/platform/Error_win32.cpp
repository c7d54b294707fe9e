// The system's error numbers on Windows: what kind of failure each stands for, and its text.
#include "platform/File.h"
#include "platform/Win32Internal.h"

#include <algorithm>
#include <chrono>
#include <string>

namespace drak::platform {

namespace win32 {

// What the system answers for a request it does not know (an older Windows, another file
// system): the caller then takes the older way.
bool Unknown(DWORD e) {
  return e == ERROR_INVALID_PARAMETER || e == ERROR_INVALID_FUNCTION || e == ERROR_NOT_SUPPORTED;
}

Status LastError() {
  // Has to run directly after the failed call, since another system call may replace the number. A
  // zero would make the Status read as success, so it becomes ERROR_GEN_FAILURE, which
  // ClassifyError counts as Io.
  const DWORD e = ::GetLastError();
  return Status(static_cast<int>(e ? e : ERROR_GEN_FAILURE));
}

// The argument must be the result of the system call itself, with no other call in between, or the
// error fetched may belong to something else.
Status Check(BOOL ok) { return ok ? Status() : LastError(); }

}  // namespace win32

using namespace win32;

// ---- Errors --------------------------------------------------------------------------------

ErrorKind ClassifyError(int code) {
  switch (static_cast<DWORD>(code)) {
    case 0:
      return ErrorKind::None;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ErrorKind::NotFound;
    case ERROR_DIRECTORY:
      return ErrorKind::NotFolder;
    case kErrorIsFolder:
      return ErrorKind::IsFolder;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
    case ERROR_DIR_NOT_EMPTY:
      return ErrorKind::Exists;
    // NoAccess covers both missing rights and a file held by another program; a caller that must
    // tell them apart needs the number itself.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD:
    // A deleted file keeps its name until the last handle to it is closed, and opening it
    // meanwhile gives this error.
    case ERROR_DELETE_PENDING:
    case ERROR_NETWORK_ACCESS_DENIED:
      return ErrorKind::NoAccess;
    case ERROR_WRITE_PROTECT:
      return ErrorKind::ReadOnly;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case kErrorQuotaExceeded:
      return ErrorKind::DiskFull;
    case ERROR_FILE_TOO_LARGE:
      return ErrorKind::FileTooLarge;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
      return ErrorKind::NameTooLong;
    case ERROR_CANT_RESOLVE_FILENAME:
    case kErrorStoppedOnSymlink:
      return ErrorKind::LinkLoop;
    case ERROR_IO_DEVICE:
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
      return ErrorKind::Io;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SAME_DEVICE:
    case ERROR_CALL_NOT_IMPLEMENTED:
      return ErrorKind::NotSupported;
    default:
      return ErrorKind::Other;
  }
}

// Each number returned is classified by ClassifyError as the kind it came from, and a change here
// should keep that so. Detail is lost the other way: ERROR_SHARING_VIOLATION becomes NoAccess,
// which becomes ERROR_ACCESS_DENIED.
int SystemErrorCode(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::None:
      return 0;
    case ErrorKind::NotFound:
      return ERROR_FILE_NOT_FOUND;
    case ErrorKind::NotFolder:
      return ERROR_DIRECTORY;
    case ErrorKind::IsFolder:
      return kErrorIsFolder;
    case ErrorKind::Exists:
      return ERROR_ALREADY_EXISTS;
    case ErrorKind::NoAccess:
      return ERROR_ACCESS_DENIED;
    case ErrorKind::ReadOnly:
      return ERROR_WRITE_PROTECT;
    case ErrorKind::DiskFull:
      return ERROR_DISK_FULL;
    case ErrorKind::FileTooLarge:
      return ERROR_FILE_TOO_LARGE;
    case ErrorKind::NameTooLong:
      return ERROR_FILENAME_EXCED_RANGE;
    case ErrorKind::LinkLoop:
      return ERROR_CANT_RESOLVE_FILENAME;
    case ErrorKind::Io:
      return ERROR_IO_DEVICE;
    case ErrorKind::NotSupported:
      return ERROR_NOT_SUPPORTED;
    case ErrorKind::Other:
      break;
  }
  // ClassifyError has no case for this number, so it comes back as Other.
  return ERROR_INVALID_PARAMETER;
}

std::string SystemErrorText(int code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system makes the buffer and stores its address in text, hence the
  // cast of a pointer to a pointer; LocalFree must release it. IGNORE_INSERTS is needed because no
  // arguments are given for placeholders such as %1 in a message.
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = n && text ? ToUtf8(text, n) : std::string();
  if (text) ::LocalFree(text);
  // The system ends its sentences; the callers put the text inside one of their own.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  // Reached with an empty message when the system has no text for the number.
  return message.empty() ? "Windows-fout " + std::to_string(static_cast<DWORD>(code)) : message;
}

// The operation runs at least once and possibly many times, so it must be repeatable after a
// failure. A refusal for lack of rights looks the same as a file briefly held, and so takes the
// full three seconds to be reported.
Status RetryWhileHeld(const std::function<Status()>& operation) {
  using Clock = std::chrono::steady_clock;
  // The steady clock keeps the limit right when the system time is changed meanwhile.
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  DWORD pause = 10;
  for (;;) {
    const Status s = operation();
    const auto e = static_cast<DWORD>(s.Code());
    // Success leaves here too, as does an error that waiting would not cure.
    if (e != ERROR_SHARING_VIOLATION && e != ERROR_ACCESS_DENIED && e != ERROR_LOCK_VIOLATION)
      return s;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // This test must come before the cast below, where a negative remainder would turn into a very
    // long sleep.
    if (left.count() <= 0) return s;
    ::Sleep(std::min<DWORD>(pause, static_cast<DWORD>(left.count())));
    // The pauses run 10, 20, 40, 80, 160, 320 and then 500 ms. With an operation that takes no
    // time, four pauses of 500 bring the total to 2630 ms, the next is cut to the remaining 370,
    // and one last attempt follows.
    pause = std::min<DWORD>(pause * 2, 500);
  }
}

}  // namespace drak::platform
