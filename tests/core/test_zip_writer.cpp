// The ZIP writer: entry listing and its rules, progress, idle calls and the errors of a save,
// read back with libzip and our own reader.
#include "ZipWriterFixture.h"
#include <fstream>
#include "core/DateTime.h"
#include "core/zip/ZipContainer.h"

using namespace drak;
using namespace drak::test;
using namespace drak::test::zipwriter;

TEST(ZipWriterTest, ListingOrderAndRules) {
  Tree t;
  // Depth first: a folder's own matches, then each sub-folder's content.
  const auto names = ListedNames(t, "uitvoer/*.*");
  ASSERT_EQ(names.size(), 11u);
  auto pos = [&](const std::string& n) {
    return std::find(names.begin(), names.end(), n) - names.begin();
  };
  const std::vector<std::string> top = {
      "uitvoer/brief.txt", "uitvoer/foto.jpg", "uitvoer/leeg.txt", "uitvoer/.verborgen",
      "uitvoer/LEESMIJ",   "uitvoer/Klanten/", "uitvoer/Leeg/"};
  for (const auto& n : top) EXPECT_LT(pos(n), 7) << n;  // the pattern's spelling is stored
  EXPECT_LT(pos("uitvoer/Klanten/Jansen/"), pos("uitvoer/Klanten/Jansen/advies.doc"));
  EXPECT_LT(pos("uitvoer/Klanten/M\xC3\xBCller/"), pos("uitvoer/Klanten/Jansen/advies.doc"));

  struct Case {
    const char* pattern;
    bool recurse;
    unsigned attributes;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"Uitvoer\\*.txt", false, zip::faAnyFile, {"Uitvoer/brief.txt", "Uitvoer/leeg.txt"}},
      {"Uitvoer\\*.TXT",
       true,
       zip::faAnyFile & ~zip::faDirectory,
       {"Uitvoer/brief.txt", "Uitvoer/leeg.txt",
        "Uitvoer/Klanten/M\xC3\xBCller/\xC3\xA9\xC3\xA9n.txt"}},
      {"Uitvoer\\.*", false, zip::faAnyFile & ~zip::faHidden, {}},
      {"Uitvoer\\.*", false, zip::faAnyFile, {"Uitvoer/.verborgen"}},
      {"Uitvoer\\leesmij", false, zip::faAnyFile, {"Uitvoer/LEESMIJ"}},
      {"Ontbreekt\\*.*", true, zip::faAnyFile, {}},
      {"Buiten.txt", false, zip::faAnyFile, {"Buiten.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    TZipWriter cw;
    cw.SetBaseDirectory(t.base);
    cw.SetRecurse(c.recurse);
    cw.AddFiles(c.pattern, c.attributes);
    std::vector<std::string> got;
    for (const auto& e : cw.Entries()) got.push_back(e.storedName);
    std::sort(got.begin(), got.end());
    auto want = c.expected;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
  }

  TZipWriter w;
  EXPECT_THROW(w.SetBaseDirectory(t.dir / "bestaat-niet"), EInOutError);
}

TEST(ZipWriterTest, OwnTemporaryFilesAreNeverListed) {
  Tree t;
  // Left by a run that was killed between writing a file and putting it in place.
  const std::string stray = NewTemporaryName();
  ASSERT_TRUE(IsOwnTemporaryName(stray));
  WriteFile(t.base + "/Uitvoer/" + stray, "half");
  WriteFile(t.base + "/Uitvoer/Klanten/Jansen/" + NewTemporaryName(), "half");
  const auto listed = ListedNames(t, "Uitvoer\\*.*");
  const std::set<std::string> names(listed.begin(), listed.end());
  EXPECT_EQ(names.size(), 11u);  // the tree as it was, its own hidden file included
  EXPECT_EQ(names.count("Uitvoer/.verborgen"), 1u);
  for (const auto& n : names) EXPECT_EQ(n.find(".~drak-"), std::string::npos) << n;
}

TEST(ZipWriterTest, MaskMatching) {
  struct Case {
    const char* mask;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*.mdb", "HypDatabase.mdb", true},
      {"*.mdb", "INFO.MDB", true},
      {"*.mdb", "Info.mdb.bak", false},
      {"*.mdb", "mdb", false},
      {"*.*", "LEESMIJ", true},
      {"*.*", ".verborgen", true},
      {"updates.ini", "Updates.INI", true},
      {"updates.ini", "updates.ini~", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"*", "", true},
      {"x*y*z", "xaaybbz", true},
      {"x*y*z", "xaaybb", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(zip::MatchesMask(c.mask, c.name), c.match) << c.mask << " " << c.name;
}

TEST(ZipWriterTest, ProgressPerEntryInListOrderReaching100) {
  Tree t;
  WriteFile(t.base + "/Uitvoer/groot.bin", Repetitive(3 << 20));
  TZipWriter w;
  w.SetFileName(t.dir / "out.zip");
  w.SetPassword("pw");
  w.SetBaseDirectory(t.base);
  w.SetRecurse(true);
  w.AddFiles("Uitvoer\\*.*", zip::faAnyFile);
  std::vector<std::string> order;
  std::map<std::string, std::vector<int>> seen;
  std::map<std::string, std::int64_t> sizes;
  w.SetOnItemProgress([&](const std::string& name, std::int64_t size, int percent) {
    if (order.empty() || order.back() != name) order.push_back(name);
    seen[name].push_back(percent);
    sizes[name] = size;
  });
  w.Save();
  std::vector<std::string> listed;
  for (const auto& e : w.Entries()) listed.push_back(e.storedName);
  EXPECT_EQ(order, listed);  // each entry reported in one run, in list order
  for (const auto& [name, percents] : seen) {
    EXPECT_EQ(percents.back(), 100) << name;
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << name;
  }
  EXPECT_EQ(sizes["Uitvoer/groot.bin"], 3 << 20);
  EXPECT_EQ(sizes["Uitvoer/Leeg/"], 0);
}

TEST(ZipWriterTest, IdleIsCalledWhileALargeEntryIsCompressed) {
  // Deflating 16 MB of random bytes takes far longer than the 20 ms wait step while
  // its percentage can stand still: the caller must be called back meanwhile, with workers and
  // on the calling thread alone.
  TempDir dir;
  WriteFile(dir / "base/Uitvoer/groot.bin", RandomBytes(16 << 20, 3));
  for (unsigned threads : {0u, 2u}) {
    SCOPED_TRACE(threads);
    auto writer = [&](const std::string& archive) {
      auto w = std::make_unique<TZipWriter>();
      w->SetFileName(archive);
      w->SetPassword("pw");
      w->SetThreads(threads);
      w->SetBaseDirectory(dir / "base");
      w->AddFiles("Uitvoer\\*.*", zip::faAnyFile);
      return w;
    };

    auto w = writer(dir / "out.zip");
    int last = -1, idleCompressing = 0;
    w->SetOnItemProgress([&](const std::string&, std::int64_t, int percent) { last = percent; });
    w->SetOnIdle([&] { idleCompressing += last >= 0 && last < 100; });
    w->Save();
    EXPECT_GT(idleCompressing, 0);
    fs::remove(dir / "out.zip");

    // An error from the hook in the middle of the entry ends the save and leaves nothing.
    auto failing = writer(dir / "kapot.zip");
    int percent = -1;
    failing->SetOnItemProgress([&](const std::string&, std::int64_t, int p) { percent = p; });
    failing->SetOnIdle([&] {
      if (percent > 0) throw EAbort();
    });
    EXPECT_THROW(failing->Save(), EAbort);
    EXPECT_LT(percent, 100);
    EXPECT_FALSE(fs::exists(dir / "kapot.zip"));
  }
}

TEST(ZipWriterTest, AFileThatChangesWhileItIsReadIsReadAgainAndFailsWhenItKeepsChanging) {
  // A large file is read in blocks by several workers; a change in the middle would give an
  // entry of old and new parts that never existed together. A file that changed is read once
  // more and stored as it is then; one that changes again fails the save, naming the file.
  const auto size = static_cast<std::size_t>(8 * zip::kBlockSize + 100);
  const std::string original = PagedContent(size);
  std::string other = original;
  for (std::size_t at = 0; at < other.size(); at += 4096) other[at] = '#';
  struct Case {
    const char* what;
    std::function<void(const std::string& file)> change;  // once, in the middle of the read
    std::string expected;                                 // empty: the save fails
  };
  const Case cases[] = {
      {"overwritten once", [&](const std::string& f) { WriteFile(f, other); }, other},
      {"grown once",
       [&](const std::string& f) { std::ofstream(f, std::ios::binary | std::ios::app) << "erbij"; },
       original + "erbij"},
      {"shortened once, to a file read whole",
       [&](const std::string& f) { fs::resize_file(f, 1000); }, original.substr(0, 1000)},
      {"keeps changing", nullptr, ""},
  };
  for (unsigned threads : {0u, 3u}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
      TempDir dir;
      const std::string file = dir / "base/groot.mdb";
      WriteFile(file, original);
      auto w = DatabaseWriter(dir, threads);
      bool changed = false;
      w->SetOnItemProgress([&](const std::string&, std::int64_t, int percent) {
        if (c.change && percent > 0 && percent < 100 && !changed) {
          ChangeVisibly(file, [&] { c.change(file); });
          changed = true;
        }
      });
      std::optional<TFileChanger> changer;
      if (!c.change) changer.emplace(file);
      if (c.expected.empty()) {
        try {
          w->Save();
          ADD_FAILURE() << "Save succeeded";
        } catch (const EInOutError& e) {
          EXPECT_NE(std::string(e.what()).find(file + " is tijdens de backup gewijzigd"),
                    std::string::npos)
              << e.what();
        }
        EXPECT_FALSE(fs::exists(dir / "out.zip"));
        continue;
      }
      w->Save();
      EXPECT_TRUE(changed);
      zip::TZipReader reader;
      reader.SetFileName(dir / "out.zip");
      reader.SetPassword("pw");
      ASSERT_EQ(reader.Count(), 1);
      std::string read;
      reader.Extract(0, [&](const char* d, std::size_t n) { read.append(d, n); });
      EXPECT_TRUE(read == c.expected) << read.size();
    }
  }
}

namespace {

struct Inflated {
  bool ended = false;  // the final block was reached
  std::size_t used = 0;
  int endBit = 0;  // where the final block ends: bits of its last byte taken (0: all 8)
  std::string bytes;
};

// zlib's inflate of a raw deflate stream, block by block, so that zlib tells where the final
// block ends before it moves on to the byte boundary.
Inflated ZlibInflate(const std::string& stream) {
  Inflated r;
  z_stream zs{};
  inflateInit2(&zs, -15);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  zs.avail_in = static_cast<uInt>(stream.size());
  std::string buffer(1 << 16, '\0');
  for (;;) {
    zs.next_out = reinterpret_cast<Bytef*>(buffer.data());
    zs.avail_out = static_cast<uInt>(buffer.size());
    const int rc = inflate(&zs, Z_BLOCK);
    r.bytes.append(buffer.data(), buffer.size() - zs.avail_out);
    // Just after the final block's end code: the bits it holds are the unused rest.
    if ((zs.data_type & 192) == 192)
      r.endBit = static_cast<int>((8 * zs.total_in - static_cast<unsigned>(zs.data_type & 63)) % 8);
    if (rc == Z_STREAM_END) r.ended = true;
    if (rc != Z_OK) break;
  }
  r.used = zs.total_in;
  inflateEnd(&zs);
  return r;
}

std::string Joinable(const std::string& stream) {
  std::vector<unsigned char> v(stream.begin(), stream.end());
  if (!zip::MakeDeflateJoinable(v, v.size())) return {};
  return {v.begin(), v.end()};
}

}  // namespace

TEST(ZipWriterTest, DeflateStreamsJoinAtEveryBitPositionABlockCanEndAt) {
  // Streams of every kind of block (stored, fixed and dynamic codes), picked so that among
  // them they end at each of the eight bits of a byte; each is made joinable and followed by
  // others, and zlib must inflate the joined stream to the joined content.
  struct Stream {
    std::string content, deflated;
  };
  std::vector<Stream> byEnd[8];
  const int modes[][2] = {{0, Z_DEFAULT_STRATEGY},
                          {1, Z_FIXED},
                          {9, Z_DEFAULT_STRATEGY},
                          {9, Z_HUFFMAN_ONLY},
                          {6, Z_RLE}};
  for (std::size_t n = 1; n < 400; n += 7) {
    for (const auto& mode : modes) {
      const std::string content =
          n % 2 ? Repetitive(n * 97) : RandomBytes(n * 13, static_cast<unsigned>(n)) + "x";
      Stream s{content, ZlibDeflate(content, mode[0], mode[1])};
      const Inflated check = ZlibInflate(s.deflated);
      ASSERT_TRUE(check.ended && check.bytes == content);
      if (byEnd[check.endBit].size() < 3) byEnd[check.endBit].push_back(std::move(s));
    }
  }
  for (int bit = 0; bit < 8; ++bit) ASSERT_FALSE(byEnd[bit].empty()) << bit;
  for (int bit = 0; bit < 8; ++bit) {
    SCOPED_TRACE("ends at bit " + std::to_string(bit));
    for (const Stream& first : byEnd[bit]) {
      const std::string joinable = Joinable(first.deflated);
      ASSERT_FALSE(joinable.empty());
      // Alone it is no longer a complete stream: its final bit is gone, and it ends on a
      // byte boundary with an empty stored block.
      const Inflated alone = ZlibInflate(joinable);
      EXPECT_FALSE(alone.ended);
      EXPECT_TRUE(alone.bytes == first.content);
      EXPECT_EQ(joinable.substr(joinable.size() - 4), std::string("\0\0\xFF\xFF", 4));
      EXPECT_LE(joinable.size(), first.deflated.size() + 5);

      const Stream& second = byEnd[(bit + 3) % 8].back();
      const Stream& last = byEnd[(bit + 5) % 8].front();
      const std::string joined = joinable + Joinable(second.deflated) + last.deflated;
      const Inflated all = ZlibInflate(joined);
      EXPECT_TRUE(all.ended);
      EXPECT_EQ(all.used, joined.size());
      EXPECT_TRUE(all.bytes == first.content + second.content + last.content);
    }
  }

  // What is no complete deflate stream is refused and left as it was.
  const std::string good = ZlibDeflate(Repetitive(5000), 9, Z_DEFAULT_STRATEGY);
  const std::string bad[] = {
      good.substr(0, good.size() - 1),  // ends before its last end code
      std::string("\x07", 1),           // block type 3
      std::string("\x01\x05\x00\xFF\xFF"
                  "abcde",
                  10),  // stored, length and its check differ
      std::string("\x01\x05\x00\xFA\xFF"
                  "abc",
                  8),  // stored, shorter than it says
      "",
  };
  for (const std::string& b : bad) {
    std::vector<unsigned char> v(b.begin(), b.end());
    EXPECT_FALSE(zip::MakeDeflateJoinable(v, v.size())) << b.size();
    EXPECT_TRUE(std::string(v.begin(), v.end()) == b);
  }
}

TEST(ZipWriterTest, RefusesAnExistingFile) {
  TempDir dir;
  WriteFile(dir / "a.zip", "old");
  TZipWriter w;
  EXPECT_THROW(w.SetFileName(dir / "a.zip"), EZipError);
  EXPECT_EQ(ReadFile(dir / "a.zip"), "old");
}

TEST(ZipWriterTest, ErrorFromTheWriteProgressEndsTheSave) {
  Tree t;
  TZipWriter w;
  w.SetFileName(t.dir / "out.zip");
  w.SetPassword("pw");
  w.SetBaseDirectory(t.base);
  w.SetRecurse(true);
  w.AddFiles("Uitvoer\\*.*", zip::faAnyFile);
  int calls = 0;
  w.SetOnWriteProgress([&](double) {
    if (++calls == 2) throw EAbort();
  });
  EXPECT_THROW(w.Save(), EAbort);
  EXPECT_FALSE(fs::exists(t.dir / "out.zip"));
  std::size_t left = 0;
  for (const auto& e : fs::directory_iterator(t.dir.path())) left += e.path().filename() != "base";
  EXPECT_EQ(left, 0u);
}

// Entry times are local DOS times up to 2107, also where the C library counts seconds in 32 bits
// (which end in January 2038).
TEST(ZipWriterTest, DosTimesOfLaterYears) {
  struct Case {
    LocalDateTime local;
    unsigned year, month, day, hour, minute, second;
  };
  const Case cases[] = {
      {{2014, 12, 15, 10, 19, 6, 0}, 2014, 12, 15, 10, 19, 6},
      {{2040, 6, 1, 12, 30, 0, 0}, 2040, 6, 1, 12, 30, 0},
      {{2107, 12, 31, 12, 0, 58, 0}, 2107, 12, 31, 12, 0, 58},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.year);
    const std::int64_t seconds =
        std::chrono::floor<std::chrono::seconds>(FromLocal(c.local).time_since_epoch()).count();
    const std::uint32_t dos = zip::DosDateTime(seconds);
    EXPECT_EQ((dos >> 25) + 1980, c.year);
    EXPECT_EQ((dos >> 21) & 15, c.month);
    EXPECT_EQ((dos >> 16) & 31, c.day);
    EXPECT_EQ((dos >> 11) & 31, c.hour);
    EXPECT_EQ((dos >> 5) & 63, c.minute);
    EXPECT_EQ((dos & 31) * 2, c.second);
  }
}
