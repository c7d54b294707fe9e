// Reading the licence numbers of an installation from its product database.
#pragma once

#include <string>

namespace drak {

// Said under the database's error when the licence numbers of a chosen folder cannot be read;
// the backup then goes on without them.
inline constexpr const char* kLicenceUnreadableWarning =
    "De licentienummers zijn daarom onbekend. De backup wordt zonder licentienummers gemaakt; "
    "de bestanden van de data-map, ook deze database, gaan wel mee.";

// The "LicentieNummer" values of "INSTELLINGENPAKKET" in "hypdatabase.mdb" (any letter case) of
// the folder, in row order, joined by ", ". Empty when the file is absent. Throws
// EDatabaseError with a clear Dutch message when the file cannot be read as that table.
std::string ReadLicenceNumbers(const std::string& databaseFolder);

}  // namespace drak
