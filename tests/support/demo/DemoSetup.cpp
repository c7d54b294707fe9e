// drak-demo-setup: writes a sample Quarn installation into a scratch Wine-style prefix, once.
//
//   drak-demo-setup <prefix>
//
// The prefix gets drive_c with ProgramData/Quarn/Kantoor/Data (the four real Access databases,
// HypDatabase.mdb with two licence rows, updates.ini, Etc, Layout and a Rapport/Uitvoer tree of
// documents in sub-folders) and a smaller second installation, plus an odbc/ folder with an
// empty system odbc.ini for ODBCSYSINI. A prefix that already holds the demo is left as it is.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "support/Fixtures.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace drak::test;

namespace {

const char* const kMarker = ".drak-demo";

std::vector<FixtureFile> KantoorDocuments() {
  std::vector<FixtureFile> files;
  std::string advice;
  for (int i = 0; i < 400; ++i)
    advice += "Hypotheekadvies regel " + std::to_string(i) + ": rente, looptijd en aflossing.\n";
  std::string scan;
  for (int i = 0; i < 20000; ++i) scan += static_cast<char>((i * 2654435761u) >> 24);
  files.push_back({"Rapport/Uitvoer/2014/December/Advies De Vries.txt", advice});
  files.push_back({"Rapport/Uitvoer/2014/December/Legitimatie De Vries.jpg", scan});
  files.push_back({"Rapport/Uitvoer/2014/November/Offerte Bakker.txt", advice.substr(0, 4000)});
  files.push_back({"Rapport/Uitvoer/Pensioen/Overzicht Smit.txt", "Pensioenoverzicht\r\n"});
  files.push_back({"Rapport/Standaardbrief.rtf", "{\\rtf1 standaardbrief}"});
  files.push_back({"Etc/Gebruikers.ini", "[Gebruikers]\r\nAantal=3\r\n"});
  files.push_back({"Layout/Huisstijl.ini", "[Kleuren]\r\nPrimair=003366\r\n"});
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "gebruik: drak-demo-setup <wine-prefix>\n";
    return 2;
  }
  const std::string prefix = fs::absolute(argv[1]).lexically_normal().string();
  if (fs::exists(prefix + "/" + kMarker)) {
    std::cout << "Demo-installatie staat al klaar in " << prefix << "\n";
    return 0;
  }
  if (fs::exists(prefix) && !fs::is_empty(prefix)) {
    std::cerr << prefix << " bestaat al en is geen demo-map; kies een lege of nieuwe map.\n";
    return 1;
  }
  try {
    fs::create_directories(prefix);
    WinePrefixFixture wine(prefix);

    DataFolderSpec kantoor = DataFolderSpec::Full();
    kantoor.licences = {"QRN-2014-0042", "QRN-2014-0043"};
    kantoor.extraFiles = KantoorDocuments();
    const std::string kantoorData = wine.AddInstallation("Kantoor", kantoor);
    fs::create_directories(kantoorData + "Rapport/Uitvoer/2015");

    DataFolderSpec filiaal = DataFolderSpec::Complete();
    filiaal.licences = {"QRN-2013-0007"};
    filiaal.updatesIni = true;
    filiaal.extraFiles = {{"Rapport/Uitvoer/Offerte Visser.txt", "Offerte\r\n"}};
    const std::string filiaalData = wine.AddInstallation("Filiaal Utrecht", filiaal);

    // The demo's own ODBC configuration, so that the computer's data sources stay out of it.
    WriteOdbcIni(prefix + "/odbc", {});

    WriteFile(prefix + "/" + kMarker, "DRAK demo\n");
    std::cout << "Demo-installaties gemaakt:\n  " << kantoorData << "\n  " << filiaalData << "\n";
  } catch (const std::exception& e) {
    std::cerr << "drak-demo-setup: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
