// Licence numbers against mdbtools, libmdb and the shell: the fixture writer read back by
// mdb-tables and mdb-export, libmdb's environment variables, readers that hang or lie (shell
// scripts), an unreadable file (chmod and another user). Linux only: mdbtools, libmdb and
// /bin/sh are the Linux reader's; Windows reads the databases through its Access driver.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "LicenceTestHelpers.h"
#include "core/install/LicenceReader.h"

namespace drak {
namespace {

using namespace drak::test::licence;

using test::Jet4Damage;
using test::Jet4Table;
using test::Jet4Value;
using test::ReadFile;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;

// mdb-export as a reader nobody here wrote: text in quotes, NULL as an empty field.
std::string MdbExport(const std::string& file, const std::string& table) {
  std::string out;
  const int rc = RunCommand(
      "MDBICONV= mdb-export " + ShellQuote(file) + " " + ShellQuote(table) + " 2>&1", &out);
  EXPECT_EQ(rc, 0) << out;
  return out;
}

// The number of rows mdb-export gives for a table, and whether it ended successfully.
int ExportedRows(const std::string& file, const std::string& table, int* rc) {
  std::string out;
  *rc = RunCommand(
      "MDBICONV= mdb-export -H " + ShellQuote(file) + " " + ShellQuote(table) + " 2>/dev/null",
      &out);
  return static_cast<int>(std::count(out.begin(), out.end(), '\n'));
}

// The licence reader as the searches start it: this test program itself, with the reader's
// hidden argument (no second program file).
std::string ReaderCommand() {
  return ShellQuote(fs::canonical("/proc/self/exe").string()) + " " + kLicenceReaderArgument;
}

TEST(JetWriter, MdbtoolsReadsBothVersionsBack) {
  TempDir tmp;
  Jet4Table people{"Personen", {{"Naam", 100}, {"Plaats", 40}, {"Code", 10}}, {}};
  people.rows = {{"Jansen", "Utrecht", "A1"},
                 {"M\xC3\xBCller", std::nullopt, ""},
                 {"O\"Brien, Kees", "'s-Hertogenbosch",
                  "\xE2\x82\xAC"
                  "5"}};
  Jet4Table many{"Veel", {{"Nr", 20}}, {}};
  std::string expected = "Nr\n";
  for (int i = 0; i < 700; ++i) {  // several data pages
    many.rows.push_back({"regel " + std::to_string(i)});
    expected += "\"regel " + std::to_string(i) + "\"\n";
  }
  struct Case {
    test::JetVersion version;
    const char* name;
    std::size_t page;
  } cases[] = {{test::JetVersion::Jet4, "JET4", 4096}, {test::JetVersion::Jet3, "JET3", 2048}};
  for (const auto& c : cases) {
    const std::string f = tmp / (std::string(c.name) + ".mdb");
    test::WriteJet(f, {people, many, Jet4Table{"Leeg", {{"X", 5}}, {}}}, c.version);
    EXPECT_EQ(fs::file_size(f) % c.page, 0u);

    std::string out;
    ASSERT_EQ(RunCommand("mdb-ver " + ShellQuote(f), &out), 0);
    EXPECT_EQ(out, std::string(c.name) + "\n");
    ASSERT_EQ(RunCommand("mdb-tables -1 " + ShellQuote(f), &out), 0);
    EXPECT_EQ(out, "Personen\nVeel\nLeeg\n");
    EXPECT_EQ(MdbExport(f, "Personen"),
              // libmdb gives NULL and "" alike, both as an empty field.
              "Naam,Plaats,Code\n\"Jansen\",\"Utrecht\",\"A1\"\n\"M\xC3\xBCller\",,\n"
              "\"O\"\"Brien, Kees\",\"'s-Hertogenbosch\",\"\xE2\x82\xAC"
              "5\"\n")
        << c.name;
    EXPECT_EQ(MdbExport(f, "Veel"), expected) << c.name;
    EXPECT_EQ(MdbExport(f, "Leeg"), "X\n") << c.name;
    ASSERT_EQ(RunCommand("mdb-count " + ShellQuote(f) + " Veel", &out), 0);
    EXPECT_EQ(out, "700\n") << c.name;
  }
}

TEST(Reader, DatabaseWrittenByAccessReadsCompletely) {
  // A database that Access wrote (with its system tables over several pages), from the
  // mrtg-contrib package that scripts/setup.sh installs.
  const std::string f = "/usr/share/doc/mrtg-contrib/examples/contrib/monitor/Monitor.mdb";
  ASSERT_TRUE(fs::exists(f)) << f << " is missing: run scripts/setup.sh";
  std::string tables;
  ASSERT_EQ(RunCommand("mdb-tables -S -1 " + ShellQuote(f), &tables), 0);
  ASSERT_FALSE(tables.empty());
  int read = 0;
  for (std::size_t at = 0, nl; (nl = tables.find('\n', at)) != std::string::npos; at = nl + 1) {
    const std::string table = tables.substr(at, nl - at);
    std::string header, count, out;
    ASSERT_EQ(RunCommand("mdb-export " + ShellQuote(f) + " " + ShellQuote(table) + " | head -n 1",
                         &header),
              0);
    const std::string column = header.substr(0, header.find_first_of(",\n"));
    ASSERT_EQ(RunCommand("mdb-count " + ShellQuote(f) + " " + ShellQuote(table), &count), 0);
    EXPECT_EQ(RunCommand(ReaderCommand() + " " + ShellQuote(f) + " " + ShellQuote(table) + " " +
                             ShellQuote(column) + " 2>/dev/null",
                         &out),
              0)
        << table;
    EXPECT_EQ(out.substr(out.rfind("OK ")), "OK " + count) << table;
    ++read;
  }
  EXPECT_GE(read, 5);
}

TEST(ReadLicenceNumbers, ZeroLengthMapCrashesLibmdbInProcessButNotUs) {
  TempDir tmp;
  const std::string f = tmp / "HypDatabase.mdb";
  test::WriteDamagedJet4(f, Jet4Damage::ZeroLengthUsageMap);
  // mdb-export reads with libmdb in its own process: it dies of a segmentation fault.
  EXPECT_EQ(RunCommand("mdb-export " + ShellQuote(f) + " INSTELLINGENPAKKET >/dev/null 2>&1"),
            128 + 11);
  EXPECT_NE(ErrorOf(tmp.path()).find("beschadigd"), std::string::npos);
}

TEST(ReadLicenceNumbers, UnreadableFileSaysSoInsteadOfDamaged) {
  TempDir tmp;
  const std::string folder = tmp / "dicht";
  test::WriteLicenceDatabase(folder + "/hypdatabase.mdb", {"A"});
  ASSERT_EQ(chmod((folder + "/hypdatabase.mdb").c_str(), 0), 0);
  auto says = [&] {
    try {
      ReadLicenceNumbers(folder);
    } catch (const EDatabaseError& e) {
      const std::string m = e.what();
      return m.find("geen toegang") != std::string::npos &&
             m.find("geen Access-database") == std::string::npos;
    }
    return false;
  };
  if (geteuid() != 0) {
    EXPECT_TRUE(says());
    return;
  }
  // Permissions do not stop root: read as an ordinary user in a child process.
  for (const std::string& p : {tmp.path(), folder}) chmod(p.c_str(), 0755);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    _exit(says() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ReadLicenceNumbers, LibmdbVariablesOfTheCallerDoNotReachTheReader) {
  TempDir tmp;
  test::WriteLicenceDatabase(tmp / "hypdatabase.mdb", {"M\xC3\xBCller"});
  // MDBICONV would make libmdb answer in Latin-1; an empty MDBPATH entry makes mdb_open loop
  // on a name it cannot find.
  test::ScopedEnv iconv("MDBICONV", "ISO-8859-1");
  test::ScopedEnv path("MDBPATH", "a::b");
  EXPECT_EQ(ReadLicenceNumbers(tmp.path()), "M\xC3\xBCller");
}

TEST(ReadLicenceNumbers, ReaderThatHangsOrLiesIsStopped) {
  TempDir tmp;
  test::WriteLicenceDatabase(tmp / "db/hypdatabase.mdb", {"A"});
  struct Case {
    const char* name;
    const char* script;
    const char* words;
  } cases[] = {
      {"hangt", "#!/bin/sh\nexec sleep 60\n", "duurde te lang"},
      {"half", "#!/bin/sh\nprintf '1:A\\n'\n", "onvolledig"},
      {"telt-fout", "#!/bin/sh\nprintf '1:A\\nOK 2\\n'\n", "onvolledig"},
      {"lengte-fout", "#!/bin/sh\nprintf '5:A\\nOK 1\\n'\n", "onvolledig"},
      {"vreemde-code", "#!/bin/sh\nexit 42\n", "foutcode 42"},
      // A reader whose engine said why it could not open the file: its words reach the user.
      {"stuurprogramma",
       "#!/bin/sh\nprintf 'DIAG The file is opened exclusively by another user\\n'\nexit 3\n",
       "het databasestuurprogramma meldt: The file is opened exclusively by another user"},
  };
  // A hanging reader is stopped after half a second here instead of ten.
  test::ScopedEnv limit("DRAK_MDB_READER_TIME_LIMIT_MS", "500");
  for (const auto& c : cases) {
    const std::string reader = tmp / c.name;
    test::WriteFile(reader, c.script);
    fs::permissions(reader, fs::perms::owner_all);
    test::ScopedEnv env("DRAK_MDB_READER", reader);
    const std::string message = ErrorOf(tmp / "db");
    EXPECT_NE(message.find(c.words), std::string::npos) << c.name << ": " << message;
  }
  test::ScopedEnv missing("DRAK_MDB_READER", tmp / "bestaat-niet");
  EXPECT_NE(ErrorOf(tmp / "db").find("niet gevonden"), std::string::npos);
}

TEST(ReadLicenceNumbers, DamagedDataPageOrRowIsAnErrorNotAShortList) {
  TempDir tmp;
  // Intact, the table spans three data pages and every licence is read.
  const auto licences = test::ManyLicences();
  test::WriteLicenceDatabase(tmp / "heel/hypdatabase.mdb", licences);
  std::string all;
  for (const auto& l : licences) all += (all.empty() ? "" : ", ") + *l;
  EXPECT_EQ(ReadLicenceNumbers(tmp / "heel"), all);

  struct Case {
    const char* name;
    Jet4Damage damage;
  } cases[] = {
      {"nullen", Jet4Damage::ZeroedDataPage},
      {"ff", Jet4Damage::FilledDataPage},
      {"willekeurig", Jet4Damage::RandomDataPage},
      {"rij", Jet4Damage::UnreadableRow},
  };
  for (const auto& c : cases) {
    const std::string folder = tmp / c.name;
    test::WriteDamagedJet4(folder + "/hypdatabase.mdb", c.damage);
    // libmdb on its own reads what it can and calls it a success.
    int rc = -1;
    const int rows = ExportedRows(folder + "/hypdatabase.mdb", "INSTELLINGENPAKKET", &rc);
    EXPECT_EQ(rc, 0) << c.name;
    EXPECT_GT(rows, 0) << c.name;
    EXPECT_LT(rows, test::kManyLicences) << c.name;

    const std::string message = ErrorOf(folder);
    EXPECT_NE(message.find("beschadigd"), std::string::npos) << c.name << ": " << message;
    EXPECT_NE(message.find("INSTELLINGENPAKKET"), std::string::npos) << c.name << ": " << message;
  }
}

}  // namespace
}  // namespace drak
