// The display check on Windows: a desktop session always has its screen.
#include "app/Display.h"

namespace drak::app {

std::string MissingDisplay() { return {}; }

}  // namespace drak::app
