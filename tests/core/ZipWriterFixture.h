// The ZIP writer tests' source trees, writers and content makers, shared by the tests that run
// everywhere and those that read archives back with Linux programs.
#pragma once

#include "core/zip/ZipWriter.h"
#include <gtest/gtest.h>
#include <zlib.h>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <optional>
#include <set>
#include "ArchiveCheck.h"
#include "core/Errors.h"
#include "core/files/TempNames.h"
#include "core/zip/ZipCompressor.h"
#include "core/zip/ZipReader.h"
#include "FileChanger.h"
#include "support/TempDir.h"

namespace drak::test::zipwriter {

namespace fs = std::filesystem;
using drak::zip::TZipWriter;

inline std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

inline std::string Repetitive(std::size_t n) {
  std::string s;
  while (s.size() < n) s += "Hypotheek " + std::to_string(s.size() % 977) + " rente;";
  s.resize(n);
  return s;
}

// A small tree below base/Uitvoer with every kind of entry the backup meets.
struct Tree {
  TempDir dir;
  std::string base = dir / "base";
  Tree() {
    WriteFile(base + "/Uitvoer/brief.txt", Repetitive(20000));
    WriteFile(base + "/Uitvoer/foto.jpg", RandomBytes(50000, 1));
    WriteFile(base + "/Uitvoer/leeg.txt", "");
    WriteFile(base + "/Uitvoer/.verborgen", "v");
    WriteFile(base + "/Uitvoer/LEESMIJ", "zonder extensie");
    WriteFile(base + "/Uitvoer/Klanten/Jansen/advies.doc", Repetitive(5000));
    WriteFile(base + "/Uitvoer/Klanten/M\xC3\xBCller/\xC3\xA9\xC3\xA9n.txt", "een");
    fs::create_directories(base + "/Uitvoer/Leeg");
    WriteFile(base + "/Buiten.txt", "not listed");
    // Old times, so that an entry stamped with the time of writing shows.
    const auto old = std::chrono::system_clock::now() - std::chrono::hours(24 * 400 + 3) -
                     std::chrono::minutes(17);
    for (const char* rel :
         {"Uitvoer/Leeg", "Uitvoer/Klanten", "Uitvoer/brief.txt", "Uitvoer/leeg.txt"})
      SetModifiedTime(base + "/" + rel, old);
  }
};

inline std::string Save(Tree& t, const std::string& password, unsigned threads = 4) {
  const std::string archive = t.dir / "out.zip";
  TZipWriter w;
  w.SetFileName(archive);
  w.SetPassword(password);
  w.SetThreads(threads);
  w.SetBaseDirectory(t.base);
  w.SetRecurse(true);
  w.AddFiles("Uitvoer\\*.*", zip::faAnyFile);
  w.Save();
  return archive;
}

// The stored names a recursive listing of pattern below the tree's base gives, in list order.
inline std::vector<std::string> ListedNames(const Tree& t, const std::string& pattern) {
  TZipWriter w;
  w.SetBaseDirectory(t.base);
  w.SetRecurse(true);
  w.AddFiles(pattern, zip::faAnyFile);
  std::vector<std::string> names;
  for (const auto& e : w.Entries()) names.push_back(e.storedName);
  return names;
}

// A writer of dir/out.zip with the password "pw" over the databases in dir/base.
inline std::unique_ptr<TZipWriter> DatabaseWriter(const TempDir& dir, unsigned threads) {
  auto w = std::make_unique<TZipWriter>();
  w->SetFileName(dir / "out.zip");
  w->SetPassword("pw");
  w->SetThreads(threads);
  w->SetBaseDirectory(dir / "base");
  w->AddFiles("*.mdb", zip::faAnyFile);
  return w;
}

// A writer of dir/out.zip with the password "pw" over the document tree dir/base/Uitvoer.
inline std::unique_ptr<TZipWriter> DocumentsWriter(const TempDir& dir) {
  auto w = std::make_unique<TZipWriter>();
  w->SetFileName(dir / "out.zip");
  w->SetPassword("pw");
  w->SetBaseDirectory(dir / "base");
  w->SetRecurse(true);
  w->AddFiles("Uitvoer\\*.*", zip::faAnyFile);
  return w;
}

// Bytes like a database's: a random run repeated at a distance within the deflate window, with
// the offset written into every page so that a block put in the wrong place shows.
inline std::string PagedContent(std::size_t n) {
  const std::string run = RandomBytes(24 * 1024, 11);
  std::string s;
  while (s.size() < n) {
    const std::string offset = std::to_string(s.size());
    s += offset + run.substr(0, 4096 - offset.size());
    if (s.size() % (24 * 1024) < 4096) s += run.substr(4096, 20 * 1024);
  }
  s.resize(n);
  return s;
}

// zlib's raw deflate of bytes, ended as a compressor ends it (last block final).
inline std::string ZlibDeflate(const std::string& bytes, int level = 9,
                               int strategy = Z_DEFAULT_STRATEGY) {
  z_stream zs{};
  deflateInit2(&zs, level, Z_DEFLATED, -15, 9, strategy);
  std::string out(deflateBound(&zs, static_cast<uLong>(bytes.size())) + 16, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  zs.avail_in = static_cast<uInt>(bytes.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

inline std::size_t SingleStreamSize(const std::string& bytes) { return ZlibDeflate(bytes).size(); }

inline std::uint32_t Crc32(const std::string& bytes) {
  return static_cast<std::uint32_t>(
      crc32_z(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

}  // namespace drak::test::zipwriter
