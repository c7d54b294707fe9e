// This process and child processes on Windows.
#include "platform/File.h"
#include "platform/Win32Internal.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <vector>

namespace drak::platform {

using namespace win32;

// ---- Processes -----------------------------------------------------------------------------

long ProcessId() { return static_cast<long>(::GetCurrentProcessId()); }

unsigned AvailableCores() {
  DWORD_PTR process = 0, system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process)
    return static_cast<unsigned>(std::popcount(static_cast<std::uintptr_t>(process)));
  return std::max<unsigned>(1, ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
}

// Windows sets no limit of its own to the handles a process may have open.
std::size_t OpenFileLimit() { return 0; }

bool ProcessExists(long pid) {
  if (pid <= 0) return false;
  HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                           static_cast<DWORD>(pid));
  if (!h) return ::GetLastError() == ERROR_ACCESS_DENIED;  // there, but not ours to ask
  // A process that has ended lingers while someone holds a handle of it: it is gone all the same.
  const bool running = ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  ::CloseHandle(h);
  return running;
}

namespace {

// One argument as the C runtime and CommandLineToArgvW read it back: quoted when it has a
// blank or a quote or is empty; backslashes doubled only before a quote (and the closing one).
void QuoteArgument(const std::wstring& arg, std::wstring& line) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"')
      line.append(backslashes * 2 + 1, L'\\');
    else
      line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// The command line of argv; false when an argument cannot be passed unchanged (the program
// name is read without escapes, so it may hold no quote).
bool CommandLine(const std::vector<std::string>& argv, std::wstring& line) {
  std::wstring arg;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (!ToWide(argv[i], arg)) return false;
    if (i == 0) {
      if (arg.empty() || arg.find(L'"') != std::wstring::npos) return false;
      line += L'"' + arg + L'"';
    } else {
      line += L' ';
      QuoteArgument(arg, line);
    }
  }
  return true;
}

// This process's environment without the named variables (Windows compares names without
// case), as a block for CreateProcessW.
std::wstring ChildEnvironment(const std::vector<std::string>& without) {
  std::vector<std::wstring> names;
  for (const auto& n : without) {
    std::wstring w;
    if (ToWide(n, w) && !w.empty()) names.push_back(w + L'=');
  }
  std::wstring block;
  wchar_t* env = ::GetEnvironmentStringsW();
  for (const wchar_t* e = env; e && *e; e += std::wcslen(e) + 1) {
    const std::size_t len = std::wcslen(e);
    bool keep = true;
    for (const auto& n : names)
      if (len >= n.size() && ::CompareStringOrdinal(e, static_cast<int>(n.size()), n.c_str(),
                                                    static_cast<int>(n.size()), TRUE) == CSTR_EQUAL)
        keep = false;
    if (keep) block.append(e, len + 1);
  }
  if (env) ::FreeEnvironmentStringsW(env);
  if (block.empty()) block += L'\0';
  block += L'\0';
  return block;
}

struct Handles {
  HANDLE h[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
  ~Handles() {
    for (HANDLE x : h)
      if (x && x != INVALID_HANDLE_VALUE) ::CloseHandle(x);
  }
};

// Collects output until its end, the limit or the deadline. Anonymous pipes have no waiting
// with a time limit, so the pipe is looked at in short steps.
void Collect(HANDLE pipe, std::size_t limit, std::chrono::steady_clock::time_point deadline,
             ChildResult& result) {
  char buf[16384];
  DWORD pause = 1;
  for (;;) {
    DWORD available = 0;
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return;  // its end
    if (available == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        result.timedOut = true;
        return;
      }
      ::Sleep(pause);
      pause = std::min<DWORD>(pause * 2, 20);
      continue;
    }
    pause = 1;
    DWORD n = 0;
    if (!::ReadFile(pipe, buf, std::min<DWORD>(available, sizeof buf), &n, nullptr) || n == 0)
      return;
    result.output.append(buf, n);
    if (result.output.size() > limit) {
      result.output.resize(limit);
      result.tooLarge = true;
      return;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      result.timedOut = true;
      return;
    }
  }
}

}  // namespace

Status RunChild(const ChildRequest& request, ChildResult& result) {
  result = ChildResult{};
  std::wstring line, program;
  if (request.argv.empty() || !CommandLine(request.argv, line) || !ToWide(request.argv[0], program))
    return Status(ERROR_INVALID_PARAMETER);
  std::wstring environment = ChildEnvironment(request.withoutVariables);

  Handles own;  // the pipe's two ends, the child's input and error output, the job
  HANDLE& readEnd = own.h[0];
  HANDLE& writeEnd = own.h[1];
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return LastError();
  ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE& input = own.h[2];
  HANDLE& errors = own.h[3];
  input = ::CreateFileW(L"NUL", GENERIC_READ, kShareAll, &inherit, OPEN_EXISTING, 0, nullptr);
  errors = ::CreateFileW(L"NUL", GENERIC_WRITE, kShareAll, &inherit, OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE || errors == INVALID_HANDLE_VALUE) return LastError();

  // The child inherits these three handles and no other, even while another thread starts a
  // child of its own (its pipe must not stay open in ours).
  HANDLE inherited[3] = {input, writeEnd, errors};
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> attributes(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  const bool limited = size > 0 && ::InitializeProcThreadAttributeList(list, 1, 0, &size) &&
                       ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                   inherited, sizeof inherited, nullptr, nullptr);

  STARTUPINFOEXW start{};
  start.StartupInfo.cb = limited ? sizeof start : sizeof start.StartupInfo;
  start.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  start.StartupInfo.hStdInput = input;
  start.StartupInfo.hStdOutput = writeEnd;
  start.StartupInfo.hStdError = errors;
  if (limited) start.lpAttributeList = list;

  // Started held, so that it is in the job (which ends its own children with it) before it runs.
  const DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | CREATE_SUSPENDED |
                      (limited ? EXTENDED_STARTUPINFO_PRESENT : 0);
  PROCESS_INFORMATION pi{};
  const BOOL started = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                                        environment.data(), nullptr, &start.StartupInfo, &pi);
  const Status startFailure = started ? Status() : LastError();
  if (limited) ::DeleteProcThreadAttributeList(list);
  if (!started) return startFailure;
  ::CloseHandle(writeEnd);
  writeEnd = nullptr;
  HANDLE& job = own.h[4];
  job = ::CreateJobObjectW(nullptr, nullptr);
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                                   sizeof limits) ||
        !::AssignProcessToJobObject(job, pi.hProcess)) {
      ::CloseHandle(job);  // a system without nested jobs: the child alone is ended
      job = nullptr;
    }
  }
  ::ResumeThread(pi.hThread);
  ::CloseHandle(pi.hThread);
  auto end = [&] {
    if (job) ::TerminateJobObject(job, 1);
    ::TerminateProcess(pi.hProcess, 1);
    ::WaitForSingleObject(pi.hProcess, INFINITE);
  };

  Collect(readEnd, request.outputLimit, std::chrono::steady_clock::now() + request.timeLimit,
          result);
  if (result.timedOut || result.tooLarge) {
    end();
  } else {
    // After the end of its output the child exits on its own; if it does not, it hangs.
    const auto ms = std::max<long long>(0, request.timeLimit.count());
    if (::WaitForSingleObject(pi.hProcess, static_cast<DWORD>(std::min<long long>(
                                               ms, INFINITE - 1))) != WAIT_OBJECT_0) {
      end();
      result.timedOut = true;
    }
  }
  DWORD code = 0;
  const bool known = ::GetExitCodeProcess(pi.hProcess, &code);
  ::CloseHandle(pi.hProcess);
  if (result.timedOut || result.tooLarge || !known) return {};
  // An exception the child did not handle ends it with its NTSTATUS code (0xC...).
  if ((code & 0xF0000000u) == 0xC0000000u) {
    result.crashed = true;
  } else {
    result.exited = true;
    result.exitCode = static_cast<int>(code);
  }
  return {};
}

}  // namespace drak::platform
