// The program's configuration: the archive password prefix and the welcome page's addresses.
#pragma once

#include <string>

namespace drak {

struct TConfig {
  std::string passwordPrefix = "Wendakor#58!";
  std::string faqAddress = "https://www.quarn.nl/veelgestelde-vragen";
  std::string installerAddress = "https://www.quarn.nl/download/quarn-installer";
  // Non-empty when the file could not be read as it should; the defaults were used for what
  // was missing or unreadable.
  std::string warning;
};

// The path of the configuration file: platform::ConfigFolder() + "/drak.ini".
std::string ConfigFilePath();

// Reads the configuration file at path, creating it (and its folder) with the defaults when it
// is absent. Never throws: a damaged file gives the defaults for what is damaged and a warning.
TConfig LoadConfig(const std::string& path = ConfigFilePath());

}  // namespace drak
