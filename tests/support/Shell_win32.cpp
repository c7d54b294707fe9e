// The environment for the tests on Windows. There is no RunCommand here: the tests that run
// Linux tools are built on Linux only.
#include <stdlib.h>

#include <string>

#include "TempDir.h"

namespace drak::test {

void SetEnvironmentValue(const std::string& name, const std::string* value) {
  // _putenv_s keeps the C library's copy and the process environment in step; an empty value
  // removes the variable, as Windows has no empty environment values.
  _putenv_s(name.c_str(), value ? value->c_str() : "");
}

}  // namespace drak::test
