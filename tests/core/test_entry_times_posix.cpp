// Entry times through a real backup, check and restore when the computer that writes and the
// one that reads are in other time zones, with file times in the hours that summer time skips
// or repeats. Linux only: the zones are named through TZ, which the C library of Linux reads
// from the tz database (Windows takes its zone from the system settings).
#include <stdlib.h>
#include <time.h>

#include "RestoreRunFixture.h"
#include "core/backup/ArchiveVerify.h"

namespace drak::test::restorerun {
namespace {

// Sets TZ for the life of the object.
class TZone {
 public:
  explicit TZone(const std::string& zone) {
    if (const char* old = getenv("TZ")) FOld = old;
    Set(zone);
  }
  ~TZone() {
    if (FOld)
      Set(*FOld);
    else
      unsetenv("TZ");
    tzset();
  }
  static void Set(const std::string& zone) {
    setenv("TZ", zone.c_str(), 1);
    tzset();
  }

 private:
  std::optional<std::string> FOld;
};

// The clock times of 2026 that summer time skips or shows twice in the zones below.
const LocalDateTime kTimes[] = {
    {2026, 3, 29, 2, 30, 0, 0},   // Amsterdam: skipped
    {2026, 10, 25, 2, 30, 0, 0},  // Amsterdam: twice
    {2026, 10, 4, 2, 30, 0, 0},   // Adelaide: skipped
    {2026, 4, 5, 2, 30, 0, 0},    // Adelaide: twice
};
const char* const kZones[] = {"UTC", "Europe/Amsterdam", "Australia/Adelaide"};

// Whether the clock time is shown at some moment in the current zone.
bool Exists(const LocalDateTime& t) {
  const LocalDateTime back = ToLocal(FromLocal(t));
  return back.year == t.year && back.month == t.month && back.day == t.day && back.hour == t.hour &&
         back.minute == t.minute;
}

class TTimesRun : public RestoreTest {
  void TestBody() override {}
};

// Written in one zone and read in another: the check, unzip and the restore accept the
// password for every entry (those over 1 MiB carry a data descriptor, whose check byte is the
// stored time's), and a restored file shows the clock time it had where it was written.
TEST(EntryTimes, BackupsWrittenInOneZoneAreCheckedAndRestoredInAnother) {
  for (const char* writer : kZones) {
    for (const char* reader : kZones) {
      SCOPED_TRACE(std::string(writer) + " -> " + reader);
      TTimesRun t;
      const std::string source = MakeDataFolder(t.dir / "Bron/Data", DataFolderSpec::Full());
      std::vector<std::pair<std::string, LocalDateTime>> files;
      std::vector<bool> existsWhereWritten;
      {
        TZone zone(writer);
        int k = 0;
        for (const LocalDateTime& when : kTimes) {
          for (const std::size_t size : {std::size_t{1536} << 10, std::size_t{3000}}) {
            const std::string rel = "Rapport/Uitvoer/Tijden/" + std::to_string(k++) + ".bin";
            WriteFile(source + rel, SampleBytes(size, static_cast<unsigned>(k)));
            SetModifiedTime(source + rel, FromLocal(when));
            files.emplace_back(rel, when);
            existsWhereWritten.push_back(Exists(when));
          }
        }
        t.BackUp(source, "Backup Quarn", "");
      }
      TZone zone(reader);
      EXPECT_NO_THROW(VerifyArchive(t.ArchivePath(), t.Password(), nullptr, {}));
      EXPECT_EQ(RunCommand("unzip -qq -t -P " + ShellQuote(t.Password()) + " " +
                           ShellQuote(t.ArchivePath())),
                0);
      ASSERT_TRUE(t.Run()) << t.ErrorLine();
      for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& [rel, when] = files[i];
        SCOPED_TRACE(rel);
        EXPECT_EQ(ReadFile(t.target + rel), ReadFile(source + rel));
        if (!existsWhereWritten[i] || !Exists(when)) continue;
        const LocalDateTime shown = ToLocal(MTimeOf(t.target + rel));
        EXPECT_EQ(FormatLocal("yyyy-MM-dd HH:mm:ss", shown),
                  FormatLocal("yyyy-MM-dd HH:mm:ss", when));
      }
    }
  }
}

}  // namespace
}  // namespace drak::test::restorerun
