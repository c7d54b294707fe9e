// Whether the wizard has a screen to open its window on.
#pragma once

#include <string>

namespace drak::app {

// Why no window could be shown (Qt would abort), or empty when there is a screen.
std::string MissingDisplay();

}  // namespace drak::app
