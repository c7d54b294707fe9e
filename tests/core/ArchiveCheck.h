// Reads archives back with Info-ZIP, 7-Zip and libzip, so tests judge our writer by others.
// Info-ZIP and 7-Zip are Linux programs, run through the shell: only the Linux tests use them
// (under Wine a Windows program can start them, but cannot learn how they ended).
#pragma once

#include <zip.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/File.h"
#include "support/TempDir.h"

namespace drak::test {

// One entry as Info-ZIP's zipinfo lists it.
struct InfoZipEntry {
  std::string name;
  std::int64_t size = 0;
  std::string method;  // "stor", "defX", ...
  bool encrypted = false;
  std::string time;  // local "yyyymmdd.hhmmss"
};

// `zipinfo -l -T`: one line per entry in central-directory order.
inline std::vector<InfoZipEntry> ZipInfoList(const std::string& archive) {
  std::string out;
  if (RunCommand("zipinfo -l -T " + ShellQuote(archive), &out) != 0) return {};
  std::vector<InfoZipEntry> entries;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // -rw-rw-rw-  3.0 unx   6 BX   18 stor 20261220.210622 name with blanks
    std::istringstream f(line);
    std::string perms, version, os, flags, compressed;
    InfoZipEntry e;
    if (!(f >> perms >> version >> os >> e.size >> flags >> compressed >> e.method >> e.time))
      continue;
    if (perms.size() != 10 || flags.size() != 2) continue;
    e.encrypted = flags[0] == 'B' || flags[0] == 'T';
    std::getline(f, e.name);
    e.name.erase(0, e.name.find_first_not_of(' '));
    entries.push_back(e);
  }
  return entries;
}

inline std::vector<std::string> Names(const std::vector<InfoZipEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  return names;
}

// One entry as `7z l -slt` shows it.
struct SevenZipEntry {
  std::string path;
  std::string method;  // "ZipCrypto Store", "ZipCrypto Deflate", ...
  bool encrypted = false;
  bool folder = false;
};

inline std::vector<SevenZipEntry> SevenZipList(const std::string& archive,
                                               const std::string& password) {
  std::string out;
  if (RunCommand("7z l -slt -p" + ShellQuote(password) + " " + ShellQuote(archive), &out) != 0)
    return {};
  std::vector<SevenZipEntry> entries;
  std::istringstream lines(out);
  std::string line;
  bool inList = false;
  while (std::getline(lines, line)) {
    if (line == "----------") inList = true;
    if (!inList) continue;
    auto value = [&](const char* key) -> const char* {
      const std::string k = std::string(key) + " = ";
      return line.rfind(k, 0) == 0 ? line.c_str() + k.size() : nullptr;
    };
    if (const char* v = value("Path"))
      entries.push_back({v, {}, false, false});
    else if (entries.empty())
      continue;
    else if (const char* v2 = value("Method"))
      entries.back().method = v2;
    else if (const char* v3 = value("Encrypted"))
      entries.back().encrypted = std::string(v3) == "+";
    else if (const char* v4 = value("Folder"))
      entries.back().folder = std::string(v4) == "+";
  }
  return entries;
}

// Every file below root (relative name -> bytes), folders as "name/" -> "".
inline std::map<std::string, std::string> ReadTree(const std::string& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string rel = fs::relative(it->path(), root).generic_string();
    if (it->is_directory())
      tree[rel + "/"] = "";
    else
      tree[rel] = ReadFile(it->path().string());
  }
  return tree;
}

// Extracts the whole archive with `unzip -P` and with `7z x`; empty maps when a tool fails.
inline std::map<std::string, std::string> UnzipExtract(const std::string& archive,
                                                       const std::string& password,
                                                       const std::string& into) {
  std::filesystem::create_directories(into);
  if (RunCommand("unzip -q -P " + ShellQuote(password) + " " + ShellQuote(archive) + " -d " +
                 ShellQuote(into)) != 0)
    return {};
  return ReadTree(into);
}

inline std::map<std::string, std::string> SevenZipExtract(const std::string& archive,
                                                          const std::string& password,
                                                          const std::string& into) {
  std::filesystem::create_directories(into);
  if (RunCommand("7z x -y -bd -p" + ShellQuote(password) + " -o" + ShellQuote(into) + " " +
                 ShellQuote(archive) + " >/dev/null") != 0)
    return {};
  return ReadTree(into);
}

// The file's last-write time as zipinfo -T prints it, in local time.
inline std::time_t LocalStampToTime(const std::string& stamp) {
  std::tm tm{};
  if (std::sscanf(stamp.c_str(), "%4d%2d%2d.%2d%2d%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                  &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 6)
    return 0;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

inline std::time_t FileMTime(const std::string& path) { return ModifiedSeconds(path); }

// Entry names in central-directory order as libzip reads them (empty when it cannot open the
// archive): the listing check on every system, where zipinfo is not at hand.
inline std::vector<std::string> LibzipNames(const std::string& archive) {
  std::vector<std::string> names;
  int err = 0;
  zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (!za) return names;
  const zip_int64_t n = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < n; ++i)
    names.push_back(zip_get_name(za, static_cast<zip_uint64_t>(i), 0));
  zip_discard(za);
  return names;
}

// Entry names and contents read through libzip with the password.
inline std::vector<std::pair<std::string, std::string>> LibzipRead(const std::string& archive,
                                                                   const std::string& password) {
  std::vector<std::pair<std::string, std::string>> out;
  int err = 0;
  zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (!za) return out;
  const zip_int64_t n = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const auto idx = static_cast<zip_uint64_t>(i);
    std::string name = zip_get_name(za, idx, 0);
    std::string data;
    if (zip_file_t* f = zip_fopen_index_encrypted(za, idx, 0, password.c_str())) {
      char buf[65536];
      zip_int64_t r;
      while ((r = zip_fread(f, buf, sizeof buf)) > 0) data.append(buf, static_cast<std::size_t>(r));
      if (r < 0) data = "<read error>";
      zip_fclose(f);
    } else {
      data = "<open error>";
    }
    out.emplace_back(std::move(name), std::move(data));
  }
  zip_discard(za);
  return out;
}

}  // namespace drak::test
