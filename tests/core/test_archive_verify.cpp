// Reading an archive back in full: a sound archive passes on any number of threads, and every
// kind of damage is reported as the right error naming the entry.
#include "core/backup/ArchiveVerify.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <thread>

#include "ZipFixtures.h"
#include "ZipWriterFixture.h"
#include "core/Errors.h"
#include "core/zip/ZipCompressor.h"
#include "core/zip/ZipContainer.h"
#include "core/zip/ZipEncryption.h"
#include "core/zip/ZipReader.h"
#include "core/zip/ZipWriter.h"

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

// ---------------------------------------------------------------------------------------------
// Large entries checked in parts, with the block lengths of the writer.

using zip::TZipBlockLength;
using zip::TZipEntryBlocks;

// Text of words drawn at random: compressible, but never the same over a long stretch.
std::string WordText(std::size_t n, unsigned seed) {
  static const char* const kWords[] = {"hypotheek", "rente",   "aflossing", "polis", "premie",
                                       "advies",    "klant",   "Jansen",    "2024",  "woning",
                                       "taxatie",   "fiscaal", "box",       "3",     "lening"};
  std::mt19937 rng(seed);
  std::string s;
  s.reserve(n + 16);
  while (s.size() < n) {
    s += kWords[rng() % std::size(kWords)];
    s += rng() % 9 == 0 ? "\r\n" : " ";
  }
  s.resize(n);
  return s;
}

constexpr const char* kLarge = "Database/Groot.mdb";

// A backup as TZipWriter writes it: a large database in blocks beside a few small files, and
// the writer's block lengths.
struct WrittenArchive {
  TempDir dir;
  std::string base = dir / "bron";
  std::string path = dir / "backup.zip";
  std::string bytes;
  std::vector<std::string> names;
  std::vector<TZipEntryBlocks> blocks;

  WrittenArchive() {
    WriteFile(base + "/" + kLarge, WordText(5 * zip::kBlockSize + 12345, 7));
    WriteFile(base + "/Uitvoer/brief.txt", WordText(30000, 8));
    WriteFile(base + "/Uitvoer/leeg.txt", "");
    Write(path, &names, blocks);
    bytes = ReadFile(path);
  }

  // Writes a backup of the same files to `to`: the same blocks, encrypted from another random
  // header.
  void Write(const std::string& to, std::vector<std::string>* storedNames,
             std::vector<TZipEntryBlocks>& blockLengths) const {
    zip::TZipWriter w;
    w.SetFileName(to);
    w.SetPassword(kPassword);
    w.SetThreads(3);
    w.SetBaseDirectory(base);
    w.SetRecurse(true);
    w.AddFiles("*.*", zip::faAnyFile);
    w.Save();
    if (storedNames)
      for (const auto& e : w.Entries()) storedNames->push_back(e.storedName);
    blockLengths = w.BlockLengths();
  }

  // Where part `block` of the large entry starts in the archive's bytes.
  std::size_t PartStart(std::size_t block) const {
    std::size_t at = EntryDataRange(bytes, kLarge).first + zip::kEncryptionHeaderSize;
    for (std::size_t i = 0; i < block; ++i) at += blocks.at(0).blocks.at(i).compressed;
    return at;
  }
};

Outcome CheckWith(const std::string& archive, const std::vector<std::string>& names,
                  const std::vector<TZipEntryBlocks>* blocks, unsigned threads) {
  try {
    VerifyArchive(archive, kPassword, &names, {}, threads, blocks);
    return {};
  } catch (const std::exception& e) {
    return {ErrorClassName(e), e.what()};
  }
}

void PutU32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<char>(v >> (8 * i));
}

// Decodes every part of the entry's data by itself, as the check does; the CRC of the whole, or
// nullopt when a part does not decode. The parts are decrypted in order, as one chain from the
// state that ReadParts found after the encryption header.
std::optional<std::uint32_t> DecodeApart(const std::string& archive, std::int64_t index,
                                         const std::vector<TZipBlockLength>& blocks) {
  zip::TZipReader reader;
  reader.SetFileName(archive);
  reader.SetPassword(kPassword);
  const zip::ZipEntryData entry = reader.EntryData(index);
  auto decoder = reader.NewDecoder();
  zip::TDeflatePartDecoder parts;
  zip::TPkwareDecrypter cipher(blocks.at(0).keys);
  uLong crc = crc32(0, nullptr, 0);
  bool good = true;
  const bool all =
      decoder->ReadParts(entry, blocks, [&](std::size_t i, std::vector<unsigned char>&& part) {
        cipher.Decrypt(part.data(), part.size());
        std::uint32_t partCrc = 0;
        good = good && parts.Decode(part, i + 1 == blocks.size(), blocks[i].size, partCrc);
        crc = crc32_combine(crc, partCrc, static_cast<z_off_t>(blocks[i].size));
        return good;
      });
  if (!all || !good) return std::nullopt;
  return static_cast<std::uint32_t>(crc);
}

// The writer records each block of a large deflated file, and exactly those: the parts decode
// by themselves to the file's content, and each decrypts by itself from the cipher state
// recorded for it, the state that decrypting the entry in one go has at its first byte. Small
// files and a large file that does not deflate have no blocks.
TEST(ArchiveVerifyInParts, WriterRecordsTheBlocksOfLargeDeflatedFiles) {
  WrittenArchive a;
  TempDir dir;
  WriteFile(dir / "bron/ruis.bin", zipwriter::RandomBytes(3 << 20, 4));  // stays stored
  WriteFile(dir / "bron/klein.txt", WordText(5000, 9));
  zip::TZipWriter w;
  w.SetFileName(dir / "ruis.zip");
  w.SetPassword(kPassword);
  w.SetBaseDirectory(dir / "bron");
  w.AddFiles("*.*", zip::faAnyFile);
  w.Save();
  EXPECT_TRUE(w.BlockLengths().empty());

  ASSERT_EQ(a.blocks.size(), 1u);
  const TZipEntryBlocks& large = a.blocks[0];
  ASSERT_LT(large.entry, a.names.size());
  EXPECT_EQ(a.names[large.entry], kLarge);
  ASSERT_EQ(large.blocks.size(), 6u);
  std::uint64_t compressed = zip::kEncryptionHeaderSize;
  for (std::size_t i = 0; i < large.blocks.size(); ++i) {
    EXPECT_EQ(large.blocks[i].size, i + 1 < large.blocks.size() ? zip::kBlockSize : 12345) << i;
    compressed += large.blocks[i].compressed;
  }
  const auto [dataStart, dataLength] = EntryDataRange(a.bytes, kLarge);
  EXPECT_EQ(compressed, dataLength);

  const auto* stored = reinterpret_cast<const unsigned char*>(a.bytes.data()) + dataStart;
  zip::TPkwareDecrypter serial(kPassword);
  std::vector<unsigned char> header(stored, stored + zip::kEncryptionHeaderSize);
  serial.Decrypt(header.data(), header.size());
  std::size_t at = zip::kEncryptionHeaderSize;
  for (std::size_t i = 0; i < large.blocks.size(); ++i) {
    SCOPED_TRACE(i);
    const std::size_t n = large.blocks[i].compressed;
    ASSERT_LE(at + n, dataLength);
    EXPECT_TRUE(large.blocks[i].keys == serial.Keys());
    std::vector<unsigned char> inOneGo(stored + at, stored + at + n), apart = inOneGo;
    serial.Decrypt(inOneGo.data(), n);
    // The part decrypts from its own state, and links up with the next part's.
    EXPECT_TRUE(zip::DecryptPart(apart, large.blocks, i));
    EXPECT_TRUE(apart == inOneGo);
    at += n;
  }
  const auto crc = DecodeApart(a.path, static_cast<std::int64_t>(large.entry), large.blocks);
  ASSERT_TRUE(crc.has_value());
  EXPECT_EQ(*crc, ZipU32(a.bytes, CentralRecordOf(a.bytes, kLarge) + 16));
}

// A part decodes only as a whole deflate stream of its own, from its first byte to its last.
TEST(ArchiveVerifyInParts, PartsThatDoNotStandAloneAreRefused) {
  WrittenArchive a;
  const auto& blocks = a.blocks.at(0).blocks;
  const auto index = static_cast<std::int64_t>(a.blocks[0].entry);
  auto changed = [&](std::size_t i, int compressed, int size) {
    auto b = blocks;
    b.at(i).compressed = static_cast<std::uint32_t>(static_cast<int>(b[i].compressed) + compressed);
    b.at(i).size = static_cast<std::uint32_t>(static_cast<int>(b[i].size) + size);
    return b;
  };
  auto shifted = [&](std::size_t i, int by) {  // the cut between part i and i + 1 moved
    auto b = changed(i, by, 0);
    b.at(i + 1).compressed = static_cast<std::uint32_t>(static_cast<int>(b[i + 1].compressed) - by);
    return b;
  };
  struct Case {
    const char* what;
    std::vector<TZipBlockLength> blocks;
  };
  const Case cases[] = {
      {"a part one byte short", shifted(2, -1)},
      {"a part one byte long", shifted(2, 1)},
      {"the last part one byte long, the one before short", shifted(4, -1)},
      {"a part that gives one byte more than its block", changed(1, 0, -1)},
      {"a part that gives one byte less than its block", changed(1, 0, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(DecodeApart(a.path, index, c.blocks).has_value());
  }
}

// With the writer's block lengths and cipher states, wrong ones or none, a sound archive passes
// and a damaged one fails with exactly the error of the check without them.
TEST(ArchiveVerifyInParts, HintsNeverChangeTheOutcome) {
  WrittenArchive a;
  const std::vector<TZipBlockLength>& right = a.blocks.at(0).blocks;
  // Another backup of the same files: the same blocks, other cipher states.
  const std::string otherPath = a.dir / "nogmaals.zip";
  std::vector<TZipEntryBlocks> otherBlocks;
  a.Write(otherPath, nullptr, otherBlocks);
  const std::string other = ReadFile(otherPath);
  ASSERT_EQ(otherBlocks.size(), 1u);
  const std::vector<TZipBlockLength>& theirs = otherBlocks[0].blocks;
  ASSERT_EQ(theirs.size(), right.size());
  for (std::size_t i = 0; i < right.size(); ++i) {
    ASSERT_EQ(theirs[i].compressed, right[i].compressed);
    ASSERT_FALSE(theirs[i].keys == right[i].keys);
  }
  const std::size_t last = right.size() - 1;

  auto hints = [&](std::vector<TZipBlockLength> b) {
    return std::vector<TZipEntryBlocks>{{a.blocks[0].entry, std::move(b)}};
  };
  auto shiftedByOne = right;
  for (std::size_t i = 0; i + 1 < shiftedByOne.size(); ++i) {
    ++shiftedByOne[i].compressed;
    --shiftedByOne[i + 1].compressed;
  }
  auto swapped = right;
  std::swap(swapped[1], swapped[2]);
  auto missing = right;
  missing.erase(missing.begin() + 3);
  auto otherEntry = a.blocks;
  otherEntry[0].entry = (otherEntry[0].entry + 1) % a.names.size();
  auto withKeys = [&](std::size_t block, auto change) {
    auto b = right;
    change(b.at(block).keys);
    return hints(std::move(b));
  };
  auto keysSwapped = right;
  std::swap(keysSwapped[2].keys, keysSwapped[3].keys);
  // The writer's hints, with the states of the given parts from the other backup.
  auto theirKeys = [&](const std::vector<std::size_t>& parts) {
    auto b = right;
    for (std::size_t i : parts) b.at(i).keys = theirs.at(i).keys;
    return hints(std::move(b));
  };
  struct Hints {
    const char* what;
    std::vector<TZipEntryBlocks> blocks;
  };
  const Hints variants[] = {
      {"the writer's", a.blocks},
      {"every cut one byte on", hints(shiftedByOne)},
      {"two parts swapped", hints(swapped)},
      {"one part missing", hints(missing)},
      {"for another entry", otherEntry},
      {"one key of a middle part changed",
       withKeys(2, [](zip::TPkwareKeys& k) { k.key1 ^= 1u << 20; })},
      {"the first part's state changed", withKeys(0, [](zip::TPkwareKeys& k) { k.key0 ^= 1; })},
      {"the last part's state changed", withKeys(last, [](zip::TPkwareKeys& k) { k.key2 ^= 4; })},
      {"the states of two parts swapped", hints(keysSwapped)},
      {"the states of another backup of the same files", otherBlocks},
  };

  auto flipped = [&](std::size_t at) {
    std::string b = a.bytes;
    b.at(at) ^= 0x5a;
    return b;
  };
  // The CRC in the directory, the local header and the descriptor, so that only the content
  // disagrees with it.
  auto otherCrc = [&] {
    std::string b = a.bytes;
    const std::size_t central = CentralRecordOf(b, kLarge);
    const auto [data, length] = EntryDataRange(b, kLarge);
    const auto crc = static_cast<std::uint32_t>(ZipU32(b, central + 16) ^ 0x00100000u);
    PutU32(b, central + 16, crc);
    PutU32(b, ZipU32(b, central + 42) + 14, crc);
    EXPECT_EQ(ZipU32(b, data + length), 0x08074b50u);  // the descriptor's signature
    PutU32(b, data + length + 4, crc);
    return b;
  };
  auto directoryCrc = [&] {
    std::string b = a.bytes;
    b.at(CentralRecordOf(b, kLarge) + 16) ^= 1;
    return b;
  };
  // Bytes of the other backup in place of this one's: each part still decrypts to what the
  // writer wrote from the state it had in the backup it came from, but not from the state the
  // part before ends in.
  const std::size_t otherData = EntryDataRange(other, kLarge).first;
  ASSERT_EQ(otherData, EntryDataRange(a.bytes, kLarge).first);
  auto theirBytes = [&](std::size_t from, std::size_t to) {
    std::string b = a.bytes;
    b.replace(from, to - from, other, from, to - from);
    return b;
  };
  auto theirParts = [&](const std::vector<std::size_t>& parts) {
    std::string b = a.bytes;
    for (std::size_t i : parts) {
      const std::size_t from = a.PartStart(i), n = right.at(i).compressed;
      b.replace(from, n, other, from, n);
    }
    return b;
  };
  struct Archive {
    const char* what;
    std::string bytes;
    bool sound;
    // Parts whose bytes come from the other backup: also checked with their states from there.
    std::vector<std::size_t> theirs;
  };
  const Archive archives[] = {
      {"sound", a.bytes, true, {}},
      {"a byte flipped in a middle part",
       flipped((a.PartStart(2) + a.PartStart(3)) / 2),
       false,
       {}},
      {"a byte flipped in the last part", flipped(a.PartStart(5) + 10), false, {}},
      {"the CRC changed everywhere", otherCrc(), false, {}},
      {"the CRC changed in the directory", directoryCrc(), false, {}},
      // Its check byte passes (the same time), and the state after it is another.
      {"the encryption header of another backup",
       theirBytes(otherData, otherData + zip::kEncryptionHeaderSize),
       false,
       {}},
      {"a middle part of another backup", theirParts({2}), false, {2}},
      {"the last part of another backup", theirParts({last}), false, {last}},
  };
  for (const Archive& archive : archives) {
    SCOPED_TRACE(archive.what);
    const std::string path = a.dir / "kopie.zip";
    WriteFile(path, archive.bytes);
    const Outcome plain = CheckWith(path, a.names, nullptr, 3);
    EXPECT_EQ(plain.errorClass.empty(), archive.sound) << plain.message;
    if (!archive.sound) {
      EXPECT_NE(plain.message.find(kLarge), std::string::npos) << plain.message;
    }
    std::vector<Hints> tried(std::begin(variants), std::end(variants));
    if (!archive.theirs.empty())
      tried.push_back({"the states of the parts from the other backup", theirKeys(archive.theirs)});
    for (const Hints& h : tried) {
      for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(std::string(h.what) + " hints, threads " + std::to_string(threads));
        const Outcome o = CheckWith(path, a.names, &h.blocks, threads);
        EXPECT_EQ(o.errorClass, plain.errorClass);
        EXPECT_EQ(o.message, plain.message);
      }
    }
  }
}

// A deflate stream made by zlib from content in parts of 1 MiB, with the parts' lengths: one
// stream with a sync flush after each part (zlib keeps its history across it), or each part a
// whole stream of its own (each ending in a final block).
std::string ZlibParts(const std::string& content, bool sync, std::vector<TZipBlockLength>& cuts) {
  constexpr std::size_t kPart = 1 << 20;
  std::string stream;
  z_stream zs{};
  for (std::size_t at = 0; at < content.size(); at += kPart) {
    const std::size_t n = std::min(kPart, content.size() - at);
    const bool last = at + n == content.size();
    if (at == 0 || !sync) {
      if (at > 0) deflateEnd(&zs);
      zs = z_stream{};
      deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    }
    std::string out(deflateBound(&zs, static_cast<uLong>(n)) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data() + at));
    zs.avail_in = static_cast<uInt>(n);
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, last || !sync ? Z_FINISH : Z_SYNC_FLUSH);
    out.resize(out.size() - zs.avail_out);
    stream += out;
    cuts.push_back({static_cast<std::uint32_t>(out.size()), static_cast<std::uint32_t>(n), {}});
  }
  deflateEnd(&zs);
  return stream;
}

// An archive of one encrypted entry holding the deflate stream; each cut receives the cipher's
// state at its first byte.
void WriteStreamArchive(const std::string& path, const std::string& name,
                        const std::string& content, const std::string& stream,
                        std::vector<TZipBlockLength>& cuts) {
  const auto crc = static_cast<std::uint32_t>(crc32_z(
      crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(content.data()), content.size()));
  std::vector<unsigned char> data(zip::kEncryptionHeaderSize + stream.size());
  std::memcpy(data.data() + zip::kEncryptionHeaderSize, stream.data(), stream.size());
  zip::TPkwareEncrypter cipher(kPassword);
  std::mt19937_64 random(5);
  cipher.Header(data.data(), static_cast<unsigned char>(crc >> 24), random);
  std::size_t at = zip::kEncryptionHeaderSize;
  for (TZipBlockLength& cut : cuts) {
    cut.keys = cipher.Keys();
    cipher.Encrypt(data.data() + at, cut.compressed);
    at += cut.compressed;
  }
  ASSERT_EQ(at, data.size());
  zip::TZipEntryHeader h;
  h.name = name;
  h.mtime = 1700000000;
  h.deflated = true;
  h.encrypted = true;
  h.crc = crc;
  h.size = content.size();
  h.compressedSize = data.size();
  zip::TZipContainer container(path);
  container.AddEntry(h, data.data(), data.size());
  container.Finish();
}

// Streams of other writers, cut where their parts meet: none of the parts decodes by itself
// as a block of our writer would, and the outcome is that of the check without the lengths. A
// stream whose parts refer back into the ones before is sound; one that ends after its first
// part (the rest follows as data that is never read) is not.
TEST(ArchiveVerifyInParts, StreamsOfOtherWritersAreCheckedInOneGo) {
  TempDir dir;
  const std::string content = WordText((3 << 20) - 999, 11);
  const std::vector<std::string> names = {kLarge};
  for (const bool sync : {true, false}) {
    SCOPED_TRACE(sync ? "sync flushes" : "whole streams");
    std::vector<TZipBlockLength> cuts;
    const std::string stream = ZlibParts(content, sync, cuts);
    ASSERT_EQ(cuts.size(), 3u);
    const std::string archive = dir / (sync ? "sync.zip" : "streams.zip");
    WriteStreamArchive(archive, kLarge, content, stream, cuts);
    EXPECT_FALSE(DecodeApart(archive, 0, cuts).has_value());
    const Outcome plain = CheckWith(archive, names, nullptr, 1);
    EXPECT_EQ(plain.errorClass, sync ? "" : "EZipDataError") << plain.message;
    const std::vector<TZipEntryBlocks> hints = {{0, cuts}};
    for (unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(threads);
      const Outcome o = CheckWith(archive, names, &hints, threads);
      EXPECT_EQ(o.errorClass, plain.errorClass);
      EXPECT_EQ(o.message, plain.message);
    }
  }
}

}  // namespace
}  // namespace drak::test
