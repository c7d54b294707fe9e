// The program's configuration as loaded at start-up, reachable from every page.
#pragma once

#include <string>

#include "core/Config.h"
#include "core/run/RunSink.h"

namespace drak::ui {

// Loads the configuration file (creating it with the defaults when absent) and keeps it for
// the rest of the run. Returns the warning to show once; empty when all was well.
std::string LoadAppConfig(const std::string& path = ConfigFilePath());

// The configuration loaded by LoadAppConfig; loaded on first use when nobody loaded it yet.
const TConfig& AppConfig();

// What a run of this program works with: the configured password prefix, the system's clock,
// tick count, computer and folders.
RunContext AppRunContext();

}  // namespace drak::ui
