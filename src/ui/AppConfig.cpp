// The configuration kept for the run.
#include "ui/AppConfig.h"

#include <optional>

namespace drak::ui {

namespace {
std::optional<TConfig>& Stored() {
  static std::optional<TConfig> config;
  return config;
}

// LoadConfig reports what it can as a warning; a read error of the file stream (a folder where
// the file should be, an I/O error) still escapes it as an exception, and start-up must go on.
TConfig LoadOrDefaults(const std::string& path) {
  try {
    return LoadConfig(path);
  } catch (const std::exception& e) {
    TConfig defaults;
    defaults.warning = "Het configuratiebestand " + path + " kan niet worden gelezen (" + e.what() +
                       "); de standaardinstellingen worden gebruikt.";
    return defaults;
  }
}
}  // namespace

std::string LoadAppConfig(const std::string& path) {
  Stored() = LoadOrDefaults(path);
  return Stored()->warning;
}

const TConfig& AppConfig() {
  if (!Stored()) Stored() = LoadOrDefaults(ConfigFilePath());
  return *Stored();
}

}  // namespace drak::ui
