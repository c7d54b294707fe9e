// Names that Windows refuses, in an archive: refused by the plan before anything changes.
// Windows only: on other systems these names are ordinary ones.
#include "support/RestoreFixture.h"

namespace drak::test {
namespace {

// A database comes first in every archive, so a run that found the name only when it wrote the
// file would have replaced the database already.
TEST_F(RestoreFixture, NamesWindowsRefusesAreRefusedFirst) {
  for (const char* name : {"Uitvoer/aux.txt", "Uitvoer/CON", "Uitvoer/brief?.doc", "Uitvoer/x.",
                           "Uitvoer/Jansen B.V./offerte.txt", "Uitvoer/spatie /a.txt",
                           "Uitvoer/a<b>.txt", "Uitvoer/com1.doc"}) {
    SCOPED_TRACE(name);
    WriteArchive({{"Database/HypDatabase.mdb", "nieuw"}, {name, "inhoud"}});
    const auto before = Snapshot();

    EXPECT_FALSE(Run());

    EXPECT_EQ(ErrorLine().rfind("FOUT: [EUnsafeEntryError] De backup is geweigerd: ", 0), 0u)
        << ErrorLine();
    EXPECT_NE(ErrorLine().find("die Windows niet toestaat"), std::string::npos) << ErrorLine();
    EXPECT_EQ(ChangedPaths(before, Snapshot()), "");
  }
}

}  // namespace
}  // namespace drak::test
