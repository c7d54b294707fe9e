// Writes real Jet 4 (.mdb) database files with text tables, and damaged variants of them.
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

// The bytes of a Jet 4 database with these user tables. Rows read back in the order given.
std::string Jet4Bytes(const std::vector<Jet4Table>& tables);

// Writes Jet4Bytes(tables) to path (creating its folders).
void WriteJet4(const std::string& path, const std::vector<Jet4Table>& tables);

// One table whose columns are all text(50).
void WriteJet4Table(const std::string& path, const std::string& table,
                    const std::vector<std::string>& columns, const std::vector<Jet4Row>& rows);

// The product database: table INSTELLINGENPAKKET with the one column LicentieNummer, one row
// per value, in order.
void WriteLicenceDatabase(const std::string& path, const std::vector<Jet4Value>& licences);

enum class Jet4Damage {
  Truncated,           // a licence database cut off in the middle of its catalog
  ZeroLengthUsageMap,  // INSTELLINGENPAKKET's page map row has length 0: libmdb dereferences
                       // a null map when it reads the rows (a crash if read in-process)
  AllZero,             // 8 pages of zero bytes (libmdb opens it as a Jet 3 file)
  Empty,               // 0 bytes
  TextFile,            // a few lines of plain text
  Jet3,                // a well-formed header that says Jet 3
};

// A damaged licence database (built from a valid one holding "LIC-1" and "LIC-2").
std::string DamagedJet4Bytes(Jet4Damage damage);
void WriteDamagedJet4(const std::string& path, Jet4Damage damage);

}  // namespace drak::test
