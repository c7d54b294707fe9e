// The shell and the environment for the tests on Linux.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "TempDir.h"

namespace drak::test {

// Lets tests change their own environment, get the id of an ended process and run shell commands;
// ShellQuote turns any text into one word of such a command.
void SetEnvironmentValue(const std::string& name, const std::string* value) {
  if (value)
    setenv(name.c_str(), value->c_str(), 1);
  else
    unsetenv(name.c_str());
}

long GoneProcessId() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  // The wait reaps the child; until then its id would still belong to a zombie.
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

int RunCommand(const std::string& command, std::string* output) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = pclose(p);
  if (output) *output = out;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ShellQuote(const std::string& text) {
  std::string q = "'";
  for (char c : text) {
    // A quote cannot be escaped inside single quotes, so a'b becomes 'a'\''b'.
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

}  // namespace drak::test
