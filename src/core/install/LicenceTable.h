// Reading one text column of one table of an Access database file: the part of the licence
// reader that each system does its own way (libmdb on POSIX, the Access ODBC driver on
// Windows). The program around it checks the file and writes the answer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace drak::mdbreader {

// The values of one column in row order, held up to kMaxOutput bytes.
class ColumnValues {
 public:
  // False when the values would grow beyond kMaxOutput; the value is then not kept.
  bool Add(std::string value);
  const std::vector<std::string>& Values() const { return FValues; }

 private:
  std::vector<std::string> FValues;
  std::uint64_t FBytes = 0;
};

// An existing regular file that begins like a Jet 3 or Jet 4 database and is a whole number
// of its pages long.
struct JetFile {
  std::string path;
  int version = 0;  // 0 for Jet 3, 1 for Jet 4, as the header says
  std::int64_t size = 0;
};

// Reads `column` of every row of `table`; returns one of the exit codes of MdbReaderProtocol.h.
int ReadColumn(const JetFile& file, const std::string& table, const std::string& column,
               ColumnValues& values);

// The environment variables that change what this system's engine opens or how it converts
// text: the reader is started without them.
const std::vector<std::string>& EngineVariables();

}  // namespace drak::mdbreader
