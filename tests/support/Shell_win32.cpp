// The environment for the tests on Windows. There is no RunCommand here: the tests that run
// Linux tools are built on Linux only.
#include <stdlib.h>
#include <windows.h>

#include <stdexcept>

#include <string>

#include "TempDir.h"

namespace drak::test {

void SetEnvironmentValue(const std::string& name, const std::string* value) {
  // _putenv_s keeps the C library's copy and the process environment in step; an empty value
  // removes the variable, as Windows has no empty environment values.
  _putenv_s(name.c_str(), value ? value->c_str() : "");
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
