// Archives for the reader and restore tests, written with libzip or with zip and 7z.
#pragma once

#include <zip.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/File.h"
#include "platform/Platform.h"
#include "support/TempDir.h"

namespace drak::test {

// One entry of an archive written by WriteZip. A name ending in '/' is a folder entry.
struct ZipFixtureEntry {
  std::string name;
  std::string bytes;
  std::time_t mtime = 0;  // 0: a fixed time, 14 March 2023 10:20:30 local
  bool store = false;     // stored instead of deflated
  // When set, the content is `bytes` repeated up to this size, made while the archive is
  // written: a huge, highly compressible entry without holding it in memory.
  std::uint64_t repeatTo = 0;
  // When set, the entry says it was made on Unix with this st_mode (0120777: a symbolic link,
  // whose content is the link's text).
  std::uint32_t unixMode = 0;
};

// An entry that a Unix writer stored as a symbolic link named `name` pointing to `to`.
inline ZipFixtureEntry LinkEntry(const std::string& name, const std::string& to) {
  ZipFixtureEntry link{name, to};
  link.unixMode = 0120777;
  return link;
}

inline std::time_t FixtureTime() {
  std::tm tm{};
  tm.tm_year = 2023 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 14;
  tm.tm_hour = 10;
  tm.tm_min = 20;
  tm.tm_sec = 30;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// A libzip source serving a string with a given modification time. libzip 1.7.3 takes the check
// byte of traditional encryption from the source's time, not from zip_file_set_mtime, so an
// entry whose time is set afterwards gets a header that no reader accepts.
struct TimedBuffer {
  const std::string* bytes;
  std::time_t mtime;
  std::uint64_t size;  // bytes->size(), or more when the bytes repeat
  std::uint64_t pos = 0;
};

inline zip_int64_t TimedBufferCallback(void* state, void* data, zip_uint64_t len,
                                       zip_source_cmd_t cmd) {
  auto* b = static_cast<TimedBuffer*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      b->pos = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      const std::string& bytes = *b->bytes;
      auto* out = static_cast<char*>(data);
      std::size_t n = 0;
      while (n < len && b->pos < b->size) {
        const std::size_t at = static_cast<std::size_t>(b->pos % bytes.size());
        const std::size_t chunk = static_cast<std::size_t>(
            std::min<std::uint64_t>({len - n, bytes.size() - at, b->size - b->pos}));
        std::memcpy(out + n, bytes.data() + at, chunk);
        n += chunk;
        b->pos += chunk;
      }
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = b->size;
      st->mtime = b->mtime;
      st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return 2 * sizeof(int);
    case ZIP_SOURCE_FREE:
      delete b;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      return -1;
  }
}

// Writes the entries in order with libzip, every entry encrypted with the traditional PKWARE
// method when a password is given.
inline void WriteZip(const std::string& path, const std::vector<ZipFixtureEntry>& entries,
                     const std::optional<std::string>& password) {
  int code = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!za) throw std::runtime_error("zip_open failed for " + path);
  for (const auto& e : entries) {
    zip_int64_t index;
    if (!e.name.empty() && e.name.back() == '/') {
      index = zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_GUESS);
    } else {
      // The source keeps a pointer: the entry's bytes live in `entries` until zip_close.
      zip_source_t* src =
          zip_source_function(za, TimedBufferCallback,
                              new TimedBuffer{&e.bytes, e.mtime ? e.mtime : FixtureTime(),
                                              e.repeatTo ? e.repeatTo : e.bytes.size()});
      index = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_GUESS);
      if (index < 0) zip_source_free(src);
    }
    if (index < 0) throw std::runtime_error(std::string("zip add failed: ") + zip_strerror(za));
    zip_set_file_compression(za, static_cast<zip_uint64_t>(index),
                             e.store || e.bytes.empty() ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
    zip_file_set_mtime(za, static_cast<zip_uint64_t>(index), e.mtime ? e.mtime : FixtureTime(), 0);
    if (e.unixMode)
      zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       e.unixMode << 16);
    if (password && e.name.back() != '/')
      zip_file_set_encryption(za, static_cast<zip_uint64_t>(index), ZIP_EM_TRAD_PKWARE,
                              password->c_str());
  }
  if (zip_close(za) != 0) {
    const std::string why = zip_strerror(za);
    zip_discard(za);
    throw std::runtime_error("zip_close failed: " + why);
  }
}

inline std::size_t ZipU16(const std::string& b, std::size_t at) {
  return static_cast<std::size_t>(static_cast<unsigned char>(b.at(at)) |
                                  static_cast<unsigned char>(b.at(at + 1)) << 8);
}
inline std::size_t ZipU32(const std::string& b, std::size_t at) {
  return ZipU16(b, at) | ZipU16(b, at + 2) << 16;
}

// Where the central directory record of the entry named `name` begins in the archive's bytes.
inline std::size_t CentralRecordOf(const std::string& zipBytes, const std::string& name) {
  const std::size_t eocd = zipBytes.rfind(std::string("PK\5\6", 4));
  if (eocd == std::string::npos) throw std::runtime_error("no end of central directory");
  std::size_t at = ZipU32(zipBytes, eocd + 16);
  const std::size_t entries = ZipU16(zipBytes, eocd + 10);
  for (std::size_t i = 0; i < entries; ++i) {
    const std::size_t nameLen = ZipU16(zipBytes, at + 28);
    if (zipBytes.substr(at + 46, nameLen) == name) return at;
    at += 46 + nameLen + ZipU16(zipBytes, at + 30) + ZipU16(zipBytes, at + 32);
  }
  throw std::runtime_error("entry not found: " + name);
}

// Where an entry's data (after its local header, encryption header included) lies in the
// archive's bytes, found through the central directory.
inline std::pair<std::size_t, std::size_t> EntryDataRange(const std::string& zipBytes,
                                                          const std::string& name) {
  const std::size_t at = CentralRecordOf(zipBytes, name);
  const std::size_t local = ZipU32(zipBytes, at + 42);
  const std::size_t data = local + 30 + ZipU16(zipBytes, local + 26) + ZipU16(zipBytes, local + 28);
  return {data, ZipU32(zipBytes, at + 20)};
}

// Makes the headers of an entry claim another uncompressed size than its data has.
inline void SetClaimedSize(std::string& zipBytes, const std::string& name, std::uint32_t size) {
  auto put32 = [&](std::size_t at) {
    for (int i = 0; i < 4; ++i) zipBytes.at(at + i) = static_cast<char>(size >> (8 * i));
  };
  const std::size_t at = CentralRecordOf(zipBytes, name);
  put32(at + 24);
  const std::size_t local = ZipU32(zipBytes, at + 42);
  if (ZipU32(zipBytes, local + 22) != 0) put32(local + 22);  // zero: the sizes follow the data
}

// Writes `files` (relative path -> bytes; a path ending in '/' is an empty folder) below stage.
inline void WriteStage(const std::string& stage, const std::map<std::string, std::string>& files) {
  for (const auto& [rel, bytes] : files) {
    if (!rel.empty() && rel.back() == '/')
      std::filesystem::create_directories(stage + "/" + rel);
    else
      WriteFile(stage + "/" + rel, bytes);
  }
}

// Every path below root (folders end in '/'), relative to root; links are listed, not followed.
// The restore points that a restore keeps in a data folder ("DRAK-herstelpunt") are left out
// unless asked for: the restore's tests compare what it wrote, the restore-point tests look at
// the points.
inline std::map<std::string, std::string> TreeOf(const std::string& root,
                                                 bool withRestorePoints = false) {
  // Through the platform layer, which reaches paths of any length on every system; the keys
  // use '/' everywhere, so one expected tree serves every system.
  std::map<std::string, std::string> tree;
  const std::function<void(const std::string&, const std::string&)> walk =
      [&](const std::string& folder, const std::string& prefix) {
        std::vector<platform::FolderEntry> entries;
        if (const platform::Status st = platform::ListFolder(folder, entries); !st)
          throw std::runtime_error("cannot list " + folder + ": " +
                                   platform::SystemErrorText(st.Code()));
        for (const auto& e : entries) {
          const std::string path = folder + platform::PathDelim + e.name;
          const std::string rel = prefix + e.name;
          if (e.kind == platform::EntryKind::Link) {
            std::string to;
            if (!platform::ReadLink(path, to)) throw std::runtime_error("cannot read " + path);
            tree[rel] = "-> " + to;
          } else if (e.kind == platform::EntryKind::Folder) {
            if (!withRestorePoints && e.name == "DRAK-herstelpunt") continue;
            tree[rel + "/"] = "";
            walk(path, rel + "/");
          } else {
            std::string bytes;
            if (!platform::ReadWholeFile(path, bytes))
              throw std::runtime_error("cannot read " + path);
            tree[rel] = std::move(bytes);
          }
        }
      };
  std::string base = root;
  while (base.size() > 1 && (base.back() == '/' || base.back() == platform::PathDelim))
    base.pop_back();
  walk(base, "");
  return tree;
}

// A file's last-write time (links not followed).
inline std::chrono::system_clock::time_point MTimeOf(const std::string& path) {
  platform::EntryInfo info;
  if (!platform::QueryEntry(path, info)) throw std::runtime_error("cannot stat " + path);
  return info.modified;
}

// Compressible but not trivial content of a given size.
inline std::string SampleBytes(std::size_t size, unsigned seed) {
  std::string s(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>((x >> 16) % 7 == 0 ? (x >> 8) : 'a' + (i / 13) % 26);
  }
  return s;
}

}  // namespace drak::test
