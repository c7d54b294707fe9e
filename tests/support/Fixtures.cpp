// Builders for test fixtures: Quarn data folders, a Wine-style prefix, a system odbc.ini.
#include "Fixtures.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "TempDir.h"
#include "platform/Platform.h"

namespace fs = std::filesystem;

namespace drak::test {

// The old value is copied into FOld before the variable changes, since the pointer from getenv may
// not outlive the change. FOld stays empty for a variable that was not set, which is not the same
// as one set to "".
ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : FName(std::move(name)) {
  if (const char* old = std::getenv(FName.c_str())) FOld = old;
  SetEnvironmentValue(FName, value ? &*value : nullptr);
}

// An empty FOld passes nullptr, so a variable that did not exist is unset again. Two objects on
// one name must end in reverse order of creation, or the outer value is lost.
ScopedEnv::~ScopedEnv() { SetEnvironmentValue(FName, FOld ? &*FOld : nullptr); }

void WriteFixtureFiles(const std::string& base, const std::vector<FixtureFile>& files) {
  for (const auto& f : files) WriteFile(base + platform::PathDelim + Native(f.relative), f.bytes);
}

std::string UpdatesIniText() { return "[Updates]\r\nVersie=5.2.1\r\nDatum=12-03-2014\r\n"; }

std::vector<FixtureFile> StandardDocuments() {
  std::string pseudoPdf = "%PDF-1.4\n";
  for (int i = 0; i < 200; ++i) pseudoPdf += "regel " + std::to_string(i) + " van het advies\n";
  std::string binary;
  // The step 7919 is odd, so the low byte runs through all 256 values, NUL included, before it
  // repeats: 0x00, 0xEF, 0xDE and so on. The content is the same on every run.
  for (int i = 0; i < 3000; ++i) binary += static_cast<char>((i * 7919) & 0xFF);
  return {
      {"Rapport/Uitvoer/Offerte 2014.pdf", pseudoPdf},
      {"Rapport/Uitvoer/Klanten/Jansen/Advies.docx", binary},
      {"Rapport/Uitvoer/Klanten/Jansen/Notitie.txt", "Afspraak op dinsdag.\r\n"},
      {"Rapport/Uitvoer/Klanten/M\xC3\xBCller/Overzicht.txt", "Overzicht\r\n"},
      {"Rapport/Uitvoer/.verborgen.txt", "verborgen\n"},
      {"Rapport/Uitvoer/Leeg.txt", ""},
      {"Rapport/Sjabloon.rtf", "{\\rtf1 sjabloon}"},
      {"Etc/Quarn.ini", "[Quarn]\r\nTaal=NL\r\n"},
      {"Layout/Logo.bmp", "BM" + std::string(62, '\0')},
      {"Database/Notities.txt", "geen database\r\n"},
  };
}

std::vector<std::string> StandardEmptyFolders() { return {"Rapport/Uitvoer/Leeg"}; }

std::string MakeDataFolder(const std::string& folder, const DataFolderSpec& shape) {
  const auto at = [&folder](const std::string& relative) {
    return folder + platform::PathDelim + Native(relative);
  };
  const auto makeFolder = [&at](const std::string& relative) {
    fs::create_directories(U8(at(relative)));
  };
  // Database and Etc are made whatever the shape says; only Layout and Rapport can be left out.
  makeFolder("Database");
  makeFolder("Etc");
  if (shape.layout) makeFolder("Layout");
  if (shape.rapport) makeFolder("Rapport");
  if (shape.databases) {
    WriteLicenceDatabase(at("Database/" + shape.hypDatabaseName), shape.licences);
    // Starts at 1 because entry 0 is the licence database, written above under
    // shape.hypDatabaseName.
    for (std::size_t i = 1; i < kDatabaseNames.size(); ++i) {
      Jet4Table t{"Gegevens", {{"Code", 20}, {"Omschrijving", 100}}, {}};
      for (int r = 0; r < 20; ++r) {
        // Built with append: "K" + std::to_string(r) trips a false -Wrestrict of GCC 12 at -O3.
        std::string code = "K";
        code += std::to_string(r);
        t.rows.push_back({code, kDatabaseNames[i] + " regel " + std::to_string(r)});
      }
      WriteJet4(at("Database/" + kDatabaseNames[i]), {t});
    }
  }
  if (shape.updatesIni) WriteFile(at("Database/updates.ini"), UpdatesIniText());
  if (shape.documents) {
    auto docs = StandardDocuments();
    if (!shape.layout || !shape.rapport) {
      // Writing a file creates its folders, so a document below Layout or Rapport would bring back
      // a folder the shape leaves out. Without Layout 9 of the 10 documents remain, without
      // Rapport 3.
      std::erase_if(docs, [&](const FixtureFile& f) {
        return (!shape.layout && f.relative.rfind("Layout/", 0) == 0) ||
               (!shape.rapport && f.relative.rfind("Rapport/", 0) == 0);
      });
    }
    WriteFixtureFiles(folder, docs);
    if (shape.rapport)
      for (const auto& d : StandardEmptyFolders()) makeFolder(d);
  }
  // Not filtered by the shape: an extra file below Layout creates that folder even when
  // shape.layout is false.
  WriteFixtureFiles(folder, shape.extraFiles);
  std::string result = folder;
  if (result.empty() || result.back() != platform::PathDelim) result += platform::PathDelim;
  return result;
}

std::string WinePrefixFixture::AddInstallation(const std::string& name,
                                               const DataFolderSpec& shape) {
  return MakeDataFolder(ProgramData() + Native("/Quarn/" + name + "/Data"), shape);
}

void WriteOdbcIni(const std::string& folder, const std::vector<OdbcDsn>& dsns) {
  std::string text = "[ODBC Data Sources]\n";
  for (const auto& d : dsns) text += d.name + "=" + d.driver + "\n";
  for (const auto& d : dsns) {
    // Such a source stays in the list written above but gets no section.
    if (!d.section) continue;
    text += "\n[" + d.name + "]\nDriver=" + d.driver + "\n";
    // A dbq holding "" still writes a bare "DBQ=" line; only nullopt leaves the line out.
    if (d.dbq) text += "DBQ=" + *d.dbq + "\n";
  }
  WriteFile(folder + "/odbc.ini", text);
  WriteFile(folder + "/odbcinst.ini", "");
}

}  // namespace drak::test
