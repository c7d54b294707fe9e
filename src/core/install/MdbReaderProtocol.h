// What drak-mdb-reader and the program that runs it agree on: exit codes and the end marker.
#pragma once

namespace drak::mdbreader {

inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitOpen = 3;     // missing, not a file, or the engine cannot open it
inline constexpr int kExitNotJet = 4;   // not a Jet 3 or Jet 4 database
inline constexpr int kExitCatalog = 5;  // the table list cannot be read
inline constexpr int kExitNoTable = 6;
inline constexpr int kExitNoColumn = 7;
inline constexpr int kExitOutput = 8;         // writing the values failed
inline constexpr int kExitDamaged = 9;        // not a whole number of pages: cut off or padded
inline constexpr int kExitDamagedTable = 10;  // pages or rows of the table cannot be read
inline constexpr int kExitTooLarge = 11;      // the values are more than kMaxOutput bytes
inline constexpr int kExitNoDriver = 12;      // the system has no driver for Access databases

// The most value bytes the reader hands over.
inline constexpr unsigned long kMaxOutput = 64ul * 1024 * 1024;

// The last line of a complete answer: "OK <number of rows>".
inline constexpr const char* kEndMarker = "OK";
// The one line a reader that cannot open the database may answer before kExitOpen: "DIAG "
// and the database engine's own words (UTF-8, no line break), such as "the file is opened
// exclusively by another user".
inline constexpr const char* kDiagnosticMarker = "DIAG";

}  // namespace drak::mdbreader
