// Writes real Jet 4 (.mdb) database files with text tables, and damaged variants of them; also
// Jet 3 (Access 97) files, whose text is in Windows-1252.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace drak::test {

// One text value in UTF-8; nullopt is NULL.
using Jet4Value = std::optional<std::string>;
using Jet4Row = std::vector<Jet4Value>;

// A text column; maxChars is the declared length (text(maxChars)), 1..255.
struct Jet4Column {
  std::string name;
  int maxChars = 50;
};

struct Jet4Table {
  std::string name;
  std::vector<Jet4Column> columns;  // at least one
  std::vector<Jet4Row> rows;        // each row has one value per column
};

enum class JetVersion { Jet3, Jet4 };

// The bytes of a database with these user tables. Rows read back in the order given. Jet 3
// files have 2 KiB pages, text in Windows-1252 and rows of at most 256 bytes.
std::string JetBytes(const std::vector<Jet4Table>& tables, JetVersion version);
std::string Jet4Bytes(const std::vector<Jet4Table>& tables);
void WriteJet(const std::string& path, const std::vector<Jet4Table>& tables, JetVersion version);

// Writes Jet4Bytes(tables) to path (creating its folders).
void WriteJet4(const std::string& path, const std::vector<Jet4Table>& tables);

// One table whose columns are all text(50).
void WriteJet4Table(const std::string& path, const std::string& table,
                    const std::vector<std::string>& columns, const std::vector<Jet4Row>& rows);

// The product database: table INSTELLINGENPAKKET with the one column LicentieNummer, one row
// per value, in order.
void WriteLicenceDatabase(const std::string& path, const std::vector<Jet4Value>& licences,
                          JetVersion version = JetVersion::Jet4);

// "LIC-0000", "LIC-0001", ...: enough licences for three data pages of a Jet 4 file.
inline constexpr int kManyLicences = 400;
std::vector<Jet4Value> ManyLicences();

enum class Jet4Damage {
  Truncated,           // a licence database cut off in the middle of its catalog
  ZeroLengthUsageMap,  // INSTELLINGENPAKKET's page map row has length 0: libmdb dereferences
                       // a null map when it reads the rows (a crash if read in-process)
  AllZero,             // 8 pages of zero bytes (libmdb opens it as a Jet 3 file)
  Empty,               // 0 bytes
  TextFile,            // a few lines of plain text
  Jet3Header,          // a Jet 4 file whose header says Jet 3: its pages are read at 2 KiB
  // The database of ManyLicences() with its second data page (of three) damaged: libmdb
  // skips it and reports the other rows as the whole table.
  ZeroedDataPage,
  FilledDataPage,  // every byte 0xFF
  RandomDataPage,
  UnreadableRow,  // one row of that page cannot be taken apart; libmdb skips just that row
};

// A damaged licence database (unless said otherwise built from a valid one holding "LIC-1" and
// "LIC-2").
std::string DamagedJet4Bytes(Jet4Damage damage);
void WriteDamagedJet4(const std::string& path, Jet4Damage damage);

}  // namespace drak::test
