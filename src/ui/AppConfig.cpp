// The configuration kept for the run.
#include "ui/AppConfig.h"

#include <optional>

namespace drak::ui {

namespace {
// Built on the first call and empty until a load fills it.
std::optional<TConfig>& Stored() {
  static std::optional<TConfig> config;
  return config;
}
}  // namespace

std::string LoadAppConfig(const std::string& path) {
  Stored() = LoadConfig(path);
  return Stored()->warning;
}

const TConfig& AppConfig() {
  // A load triggered here drops its warning; only LoadAppConfig returns it, so that must run
  // first.
  if (!Stored()) Stored() = LoadConfig(ConfigFilePath());
  return *Stored();
}

RunContext AppRunContext() {
  RunContext context;
  context.passwordPrefix = AppConfig().passwordPrefix;
  return context;
}

}  // namespace drak::ui
