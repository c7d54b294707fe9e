// Reading and creating the configuration file.
#include "core/Config.h"

#include "core/ini/ProfileFile.h"
#include "platform/File.h"
#include "platform/Platform.h"

namespace drak {

namespace {
// Loads the settings from an INI file and falls back on the defaults built into TConfig wherever a
// value cannot be had. LoadConfig wraps LoadConfigOrThrow, which either creates an absent file
// from those defaults or checks and reads an existing one. Problems travel back as text in the
// warning field, next to settings that are filled in either way.
constexpr const char* kSection = "DRAK";
constexpr const char* kPrefixKey = "WachtwoordPrefix";
constexpr const char* kFaqKey = "FaqAdres";
constexpr const char* kInstallerKey = "InstallerAdres";
TConfig LoadConfigOrThrow(const std::string& path) {
  TConfig cfg;
  platform::EntryInfo entry;
  if (!platform::QueryEntry(path, entry, platform::Links::Followed)) {
    try {
      // The test slash > 0 skips a file directly under the root, whose folder part would be empty.
      const auto slash = path.find_last_of(platform::PathDelim);
      if (slash != std::string::npos && slash > 0)
        (void)platform::MakeFolders(path.substr(0, slash));  // writing reports a failure
      ini::WriteProfileString(path, kSection, kPrefixKey, cfg.passwordPrefix);
      ini::WriteProfileString(path, kSection, kFaqKey, cfg.faqAddress);
      ini::WriteProfileString(path, kSection, kInstallerKey, cfg.installerAddress);
    } catch (const std::exception& e) {
      cfg.warning = std::string("Het configuratiebestand kon niet worden aangemaakt: ") + e.what();
    }
    return cfg;
  }

  std::string bytes;
  if (!platform::ReadWholeFile(path, bytes)) {
    cfg.warning = "Het configuratiebestand " + path +
                  " kan niet worden gelezen; de standaardinstellingen worden gebruikt.";
    return cfg;
  }
  // One zero byte anywhere marks the whole file as damaged, and then no key is read from it.
  if (bytes.find('\0') != std::string::npos) {
    cfg.warning = "Het configuratiebestand " + path +
                  " is beschadigd; de standaardinstellingen worden gebruikt.";
    return cfg;
  }

  std::string missing;
  auto read = [&](const char* key, std::string& target) {
    const std::string v = ini::ReadProfileString(path, kSection, key, "");
    // The fallback is empty, so an absent key and a key without a value look the same; both leave
    // the default in target.
    if (v.empty()) {
      // Grows a comma list: with only the prefix present it ends as "FaqAdres, InstallerAdres".
      missing += missing.empty() ? key : std::string(", ") + key;
    } else {
      target = v;
    }
  };
  read(kPrefixKey, cfg.passwordPrefix);
  read(kFaqKey, cfg.faqAddress);
  read(kInstallerKey, cfg.installerAddress);
  if (!missing.empty())
    cfg.warning = "In het configuratiebestand " + path + " ontbreekt: " + missing +
                  "; daarvoor worden de standaardwaarden gebruikt.";
  return cfg;
}
}  // namespace

std::string ConfigFilePath() { return platform::ConfigFolder() + platform::PathDelim + "drak.ini"; }

TConfig LoadConfig(const std::string& path) {
  try {
    return LoadConfigOrThrow(path);
  } catch (const std::exception& e) {
    TConfig cfg;
    cfg.warning = "Het configuratiebestand " + path + " kan niet worden gelezen (" + e.what() +
                  "); de standaardinstellingen worden gebruikt.";
    return cfg;
  }
}

}  // namespace drak
