// Reading an archive back in full: a sound archive passes on any number of threads, and every
// kind of damage is reported as the right error naming the entry.
#include "core/backup/ArchiveVerify.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "ZipFixtures.h"
#include "core/Errors.h"
#include "core/zip/ZipReader.h"

namespace drak::test {
namespace {

const std::string kPassword = "Wendakor#58!geheim";

std::vector<ZipFixtureEntry> SampleEntries() {
  return {
      {"DRAK.ini", "[Main]\r\nComputerNaam=PC\r\n"},
      {"Database/Groot.mdb", SampleBytes(3 << 20, 1)},
      {"Database/Leeg.mdb", ""},
      {"Uitvoer/Brieven/", ""},
      {"Uitvoer/Brieven/a.txt", SampleBytes(5000, 2)},
      {"Uitvoer/ruw.bin", SampleBytes(70000, 3), 0, true},
  };
}

std::vector<std::string> NamesOf(const std::vector<ZipFixtureEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  return names;
}

struct Outcome {
  std::string errorClass;  // empty when the check passed
  std::string message;
};

Outcome Check(const std::string& archive, const std::string& password,
              const std::vector<std::string>* names, unsigned threads = 3) {
  try {
    VerifyArchive(archive, password, names, {}, threads);
    return {};
  } catch (const std::exception& e) {
    return {ErrorClassName(e), e.what()};
  }
}

TEST(ArchiveVerify, SoundArchivePassesAndReportsProgressOnTheCallingThread) {
  TempDir dir;
  const auto entries = SampleEntries();
  const std::string archive = dir / "goed.zip";
  WriteZip(archive, entries, kPassword);
  const auto names = NamesOf(entries);
  std::int64_t expectedTotal = 0;
  for (const auto& e : entries) expectedTotal += static_cast<std::int64_t>(e.bytes.size()) + 1;

  for (unsigned threads : {0u, 1u, 4u, 16u}) {
    SCOPED_TRACE(threads);
    std::vector<std::pair<std::int64_t, std::int64_t>> calls;
    bool otherThread = false;
    const auto caller = std::this_thread::get_id();
    const auto checked = VerifyArchive(
        archive, kPassword, &names,
        [&](std::int64_t done, std::int64_t total) {
          otherThread |= std::this_thread::get_id() != caller;
          calls.emplace_back(done, total);
        },
        threads);
    EXPECT_EQ(checked, static_cast<std::int64_t>(entries.size()));
    EXPECT_FALSE(otherThread);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), std::make_pair(expectedTotal, expectedTotal));
    for (std::size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].second, expectedTotal);
      if (i > 0) {
        EXPECT_GE(calls[i].first, calls[i - 1].first);
      }
    }
  }
  // Without expected names only the content is checked.
  EXPECT_EQ(Check(archive, kPassword, nullptr).errorClass, "");
}

TEST(ArchiveVerify, DamageIsReportedNamingTheEntry) {
  TempDir dir;
  const auto entries = SampleEntries();
  const std::string good = dir / "goed.zip";
  WriteZip(good, entries, kPassword);
  const std::string bytes = ReadFile(good);
  const auto names = NamesOf(entries);

  auto flipped = [&](const std::string& name, double where) {
    std::string b = bytes;
    const auto [start, length] = EntryDataRange(b, name);
    b[start + static_cast<std::size_t>(static_cast<double>(length) * where)] ^= 0x5a;
    return b;
  };
  auto without = [&](std::size_t i) {
    auto n = names;
    n.erase(n.begin() + static_cast<std::ptrdiff_t>(i));
    return n;
  };
  auto with = [&](const std::string& extra) {
    auto n = names;
    n.push_back(extra);
    return n;
  };
  auto swapped = [&] {
    auto n = names;
    std::swap(n[4], n[5]);
    return n;
  };

  struct Case {
    const char* what;
    std::string archive;  // bytes
    std::string password;
    std::vector<std::string> expected;
    std::vector<std::string> classes;  // any of these
    std::string namePart;
  };
  const Case cases[] = {
      {"a byte of a large deflated entry",
       flipped("Database/Groot.mdb", 0.5),
       kPassword,
       names,
       {"EZipDataError"},
       "Database/Groot.mdb"},
      {"a byte of a stored entry",
       flipped("Uitvoer/ruw.bin", 0.7),
       kPassword,
       names,
       {"EZipDataError"},
       "Uitvoer/ruw.bin"},
      {"the archive cut short",
       bytes.substr(0, bytes.size() / 2),
       kPassword,
       names,
       {"EZipFormatError"},
       "kapot.zip"},
      // Traditional encryption checks one byte of the password in the header; an entry whose
      // header passes by chance fails on its CRC.
      {"another password",
       bytes,
       kPassword + "x",
       names,
       {"EZipPasswordError", "EZipDataError"},
       "\""},
      {"an entry missing from the archive",
       bytes,
       kPassword,
       with("Uitvoer/weg.txt"),
       {"EZipDataError"},
       "Uitvoer/weg.txt"},
      {"an entry that was not added",
       bytes,
       kPassword,
       without(5),
       {"EZipDataError"},
       "Uitvoer/ruw.bin"},
      {"entries in another order",
       bytes,
       kPassword,
       swapped(),
       {"EZipDataError"},
       "Uitvoer/Brieven/a.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "kapot.zip";
    WriteFile(path, c.archive);
    const Outcome o = Check(path, c.password, &c.expected);
    EXPECT_NE(std::find(c.classes.begin(), c.classes.end(), o.errorClass), c.classes.end())
        << o.errorClass << ": " << o.message;
    EXPECT_NE(o.message.find(c.namePart), std::string::npos) << o.message;
  }
}

}  // namespace
}  // namespace drak::test
