// The ZIP reader on archives of our own writer: names, sizes, times, content, passwords and
// damage.
#include "ZipReaderFixture.h"
#include "ZipWriterFixture.h"

#include <zlib.h>

#include <optional>
#include <random>

#include "core/zip/ZipContainer.h"
#include "core/zip/ZipEncryption.h"

namespace drak::test {
namespace {

using namespace drak::test::zipreader;
using zip::TZipReader;
using zip::ZipEntryInfo;

// Files that are no archive, or no longer a whole one, fail at opening with a clear message.
TEST(ZipReader, RefusesFilesThatAreNotWholeArchives) {
  TempDir dir;
  WriteZip(dir / "good.zip", {{"DRAK.ini", SampleBytes(50000, 2)}}, "pw");
  const std::string good = ReadFile(dir / "good.zip");
  // An end record that counts more entries than the directory holds; a size of 0xFFFFFFFF that
  // names a ZIP64 field the entry does not have.
  std::string countLies = good, bigSize = good;
  const std::size_t end = good.rfind("PK\5\6");
  ASSERT_NE(end, std::string::npos);
  countLies.replace(end + 8, 4, "\x60\xEA\x60\xEA");
  const std::size_t central = good.find("PK\1\2");
  ASSERT_NE(central, std::string::npos);
  bigSize.replace(central + 24, 4, "\xFF\xFF\xFF\xFF");
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  const Case cases[] = {
      {"text.zip", "Dit is een tekstbestand, geen archief.\r\n", "geen ZIP-archief"},
      {"empty.zip", "", "geen ZIP-archief"},
      {"half.zip", good.substr(0, good.size() / 2), "onvolledig"},
      {"cut-end.zip", good.substr(0, good.size() - 10), "onvolledig"},
      {"count-lies.zip", countLies, "beschadigd"},
      {"big-size.zip", bigSize, "beschadigd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / c.name, c.bytes);
    TZipReader reader;
    try {
      reader.SetFileName(dir / c.name);
      ADD_FAILURE() << "opened";
    } catch (const zip::EZipFormatError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("Zip archive"), std::string::npos) << e.what();
    }
  }
  TZipReader reader;
  EXPECT_THROW(reader.SetFileName(dir / "missing.zip"), EZipError);
}

// A wrong password never yields content: traditional encryption checks only one byte, so some
// wrong passwords get past the check and must be caught by the CRC or the inflater instead.
TEST(ZipReader, WrongPasswordsAlwaysFail) {
  TempDir dir;
  const std::string deflated = SampleBytes(20000, 3);
  const std::string stored = SampleBytes(3000, 4);
  WriteZip(dir / "a.zip", {{"d.bin", deflated}, {"s.bin", stored, 0, true}}, "juist");
  TZipReader reader;
  reader.SetFileName(dir / "a.zip");
  int passwordErrors = 0, dataErrors = 0;
  for (int i = 0; i < 600; ++i) {
    reader.SetPassword("fout" + std::to_string(i));
    for (std::int64_t index : {0, 1}) {
      std::string received;
      try {
        reader.Extract(index, [&](const char* d, std::size_t n) { received.append(d, n); });
        ADD_FAILURE() << "password fout" << i << " gave content";
      } catch (const zip::EZipPasswordError& e) {
        ++passwordErrors;
        EXPECT_NE(std::string(e.what()).find("wachtwoord"), std::string::npos);
      } catch (const zip::EZipDataError& e) {
        ++dataErrors;
        EXPECT_NE(std::string(e.what()).find("wachtwoord is onjuist"), std::string::npos);
      }
    }
  }
  EXPECT_GT(passwordErrors, 1000);
  EXPECT_GT(dataErrors, 0);  // the one-in-256 passwords that pass the check byte
  reader.SetPassword("juist");
  EXPECT_EQ(ExtractToString(reader, 0), deflated);
  EXPECT_EQ(ExtractToString(reader, 1), stored);
}

// Damaged entry data, deflated or stored, encrypted or not, ends in EZipDataError.
TEST(ZipReader, DamagedDataIsAnError) {
  struct Case {
    const char* name;
    bool store;
    std::optional<std::string> password;
  };
  const Case cases[] = {{"deflated", false, std::nullopt},
                        {"stored", true, std::nullopt},
                        {"deflated encrypted", false, "pw"},
                        {"stored encrypted", true, "pw"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string content = SampleBytes(40000, 5);
    WriteZip(dir / "a.zip", {{"Database/x.mdb", content, 0, c.store}}, c.password);
    std::string bytes = ReadFile(dir / "a.zip");
    const auto [offset, size] = EntryDataRange(bytes, "Database/x.mdb");
    bytes[offset + size / 2] = static_cast<char>(bytes[offset + size / 2] ^ 0x5A);
    WriteFile(dir / "a.zip", bytes);

    TZipReader reader;
    reader.SetFileName(dir / "a.zip");
    if (c.password) reader.SetPassword(*c.password);
    EXPECT_THROW(ExtractToString(reader, 0), zip::EZipDataError);
  }
}

// The abort flag of the progress handler stops the extraction with EAbort.
TEST(ZipReader, ProgressHandlerCanAbort) {
  TempDir dir;
  WriteZip(dir / "a.zip", {{"x.bin", SampleBytes(2 << 20, 6)}}, std::nullopt);
  TZipReader reader;
  reader.SetFileName(dir / "a.zip");
  reader.SetProgressHandler(
      [](const ZipEntryInfo&, int percent, bool& abort) { abort = percent >= 30; });
  std::size_t received = 0;
  EXPECT_THROW(reader.Extract(0, [&](const char*, std::size_t n) { received += n; }), EAbort);
  EXPECT_LT(received, std::size_t{2} << 20);
}

// An archive of one deflated entry with the given stream, and sizes and CRC as given.
void WriteDeflatedEntry(const std::string& path, const std::string& stream, std::uint64_t size,
                        std::uint32_t crc, const std::optional<std::string>& password) {
  const std::size_t header = password ? zip::kEncryptionHeaderSize : 0;
  std::vector<unsigned char> data(header + stream.size());
  std::copy(stream.begin(), stream.end(), data.begin() + static_cast<std::ptrdiff_t>(header));
  if (password) {
    zip::TPkwareEncrypter cipher(*password);
    std::mt19937_64 random(3);
    cipher.Header(data.data(), static_cast<unsigned char>(crc >> 24), random);
    cipher.Encrypt(data.data() + header, stream.size());
  }
  zip::TZipEntryHeader h;
  h.name = "Uitvoer/brief.txt";
  h.mtime = 1700000000;
  h.deflated = true;
  h.encrypted = password.has_value();
  h.crc = crc;
  h.size = size;
  h.compressedSize = data.size();
  zip::TZipContainer container(path);
  container.AddEntry(h, data.data(), data.size());
  container.Finish();
}

// Entries up to 1 MiB are decoded in one call: what comes out, and every error, is the same as
// when they are inflated in chunks (a stream cut short, with bytes after its end, giving more or
// less than the directory says, damaged, or with another CRC).
TEST(ZipReader, SmallDeflatedEntriesGiveTheirContentOrTheRightError) {
  std::string text;
  std::mt19937 rng(21);
  while (text.size() < 300000)
    text += "regel " + std::to_string(rng() % 5000) + " van de brief\r\n";
  const std::string content = text.substr(0, 200000), full = text.substr(0, 1 << 20);
  const std::string stream = zipwriter::ZlibDeflate(content);
  const std::uint32_t crc = zipwriter::Crc32(content);
  std::string damaged = stream;
  damaged[damaged.size() / 2] ^= 0x21;  // the stream then ends early
  std::string badCodes = stream;
  badCodes[3] ^= 0x40;  // in the code lengths of the first block

  struct Case {
    const char* what;
    std::string stream, content;
    std::uint64_t size;
    std::uint32_t crc;
    const char* reason;  // nullptr: the content comes out
  };
  const Case cases[] = {
      {"sound", stream, content, content.size(), crc, nullptr},
      {"1 MiB", zipwriter::ZlibDeflate(full), full, full.size(), zipwriter::Crc32(full), nullptr},
      {"bytes after the end of the stream", stream + "PK\1\2xyz", content, content.size(), crc,
       nullptr},
      {"cut short", stream.substr(0, stream.size() - 40), content, content.size(), crc,
       "onverwacht einde van de gegevens"},
      {"one byte more than the directory says", stream, content, content.size() - 1, crc,
       "onjuiste lengte of kop"},
      {"one byte less than the directory says", stream, content, content.size() + 1, crc,
       "onverwacht einde van de gegevens"},
      {"another CRC", stream, content, content.size(), crc ^ 1, "CRC-fout"},
      {"damaged", damaged, content, content.size(), crc, "onverwacht einde van de gegevens"},
      {"damaged code lengths", badCodes, content, content.size(), crc,
       "ongeldige gecomprimeerde gegevens"},
  };
  TempDir dir;
  for (const std::optional<std::string>& password :
       {std::optional<std::string>(), std::optional<std::string>("geheim")}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (password ? ", encrypted" : ""));
      const std::string path = dir / (std::string("a") + (password ? "e" : "") + ".zip");
      std::filesystem::remove(path);
      WriteDeflatedEntry(path, c.stream, c.size, c.crc, password);
      TZipReader reader;
      reader.SetFileName(path);
      if (password) reader.SetPassword(*password);
      if (!c.reason) {
        EXPECT_EQ(ExtractToString(reader, 0), c.content);
        continue;
      }
      try {
        ExtractToString(reader, 0);
        ADD_FAILURE() << "no error";
      } catch (const zip::EZipDataError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Het bestand \"Uitvoer/brief.txt\" in de backup is beschadigd (" +
                      std::string(c.reason) + ")" +
                      (password ? " of het wachtwoord is onjuist" : "") + ".");
      }
    }
  }
}

// Streams decrypted side by side come out as each one's own Decrypt gives it, whatever their
// number and lengths: more than four at once, some empty, ending at different bytes.
TEST(ZipReader, DecryptingSideBySideGivesWhatEachStreamGivesAlone) {
  const std::vector<std::vector<std::size_t>> sets = {{0},
                                                      {7},
                                                      {100, 3},
                                                      {1, 2, 3},
                                                      {4096, 4096, 4096, 4096},
                                                      {1, 2, 3, 4, 5, 6, 700},
                                                      {1000, 0, 999, 1, 0, 5000, 17, 17, 4}};
  for (const auto& sizes : sets) {
    SCOPED_TRACE(::testing::PrintToString(sizes));
    std::vector<std::string> plain, alone, together;
    std::vector<zip::TPkwareDecrypter> serial, batch;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      plain.push_back(zipwriter::RandomBytes(sizes[i], static_cast<unsigned>(i + 1)));
      // Each from a state of its own.
      serial.emplace_back("wachtwoord " + std::to_string(i));
    }
    batch = serial;
    std::vector<zip::TDecryptJob> jobs;
    alone = together = plain;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      serial[i].Decrypt(reinterpret_cast<unsigned char*>(alone[i].data()), alone[i].size());
      jobs.push_back(
          {&batch[i], reinterpret_cast<unsigned char*>(together[i].data()), together[i].size()});
    }
    zip::DecryptTogether(jobs.data(), jobs.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      EXPECT_EQ(together[i], alone[i]) << "stream " << i;
      EXPECT_TRUE(batch[i].Keys() == serial[i].Keys()) << "stream " << i;
    }
  }
}

// Entries that a decoder read and decrypted ahead, side by side, give exactly what each gives
// when read alone: the content, or the same error, also when the archive is damaged; one over
// the limit is read as usual, and an entry is taken from what was read ahead only once.
TEST(ZipReader, EntriesDecryptedAheadComeOutAsWhenReadAlone) {
  zipwriter::Tree t;
  WriteFile(t.base + "/Uitvoer/groot.bin",
            zipwriter::RandomBytes(zip::TZipEntryDecoder::kAheadLimit + 1000, 5));
  const std::string archive = zipwriter::Save(t, "geheim");
  const std::string sound = ReadFile(archive);
  auto changed = [&](const std::string& name, std::size_t offset, bool inData) {
    std::string b = sound;
    const std::size_t at =
        inData ? EntryDataRange(b, name).first : ZipU32(b, CentralRecordOf(b, name) + 42);
    b[at + offset] ^= 0x44;
    return b;
  };
  const std::pair<const char*, std::string> variants[] = {
      {"sound", sound},
      {"a byte of a deflated entry's data", changed("Uitvoer/brief.txt", 30, true)},
      {"a byte of a stored entry's data", changed("Uitvoer/foto.jpg", 4000, true)},
      {"the check byte of an encryption header", changed("Uitvoer/foto.jpg", 11, true)},
      {"a local header's signature", changed("Uitvoer/LEESMIJ", 0, false)},
      {"a local header's name length", changed("Uitvoer/brief.txt", 26, false)},
  };
  const std::string path = t.dir / "variant.zip";
  for (const auto& [what, bytes] : variants) {
    SCOPED_TRACE(what);
    WriteFile(path, bytes);
    TZipReader reader;
    reader.SetFileName(path);
    reader.SetPassword("geheim");
    std::vector<zip::ZipEntryData> entries;
    for (std::int64_t i = 0; i < reader.Count(); ++i) entries.push_back(reader.EntryData(i));
    auto outcome = [](zip::TZipEntryDecoder& d, const zip::ZipEntryData& e) {
      std::string out;
      try {
        d.Extract(e, [&](const char* p, std::size_t n) { out.append(p, n); }, {});
        return "content " + out;
      } catch (const std::exception& x) {
        return ErrorClassName(x) + ": " + x.what();
      }
    };
    std::vector<const zip::ZipEntryData*> all;
    for (const auto& e : entries) all.push_back(&e);
    const auto ahead = reader.NewDecoder();
    ahead->DecryptAhead(all.data(), all.size());
    for (const auto& e : entries) {
      SCOPED_TRACE(e.info.name);
      const auto alone = reader.NewDecoder();
      EXPECT_EQ(outcome(*ahead, e), outcome(*alone, e));
    }
    EXPECT_EQ(outcome(*ahead, entries[0]), outcome(*reader.NewDecoder(), entries[0]));
  }
}

}  // namespace
}  // namespace drak::test
