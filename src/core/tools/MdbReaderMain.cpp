// drak-mdb-reader: prints one text column of one table of a Jet 4 database, row by row.
//
// Usage: drak-mdb-reader DATABASE TABLE COLUMN
// Output on stdout: one line per row, "<byte length>:<UTF-8 bytes>\n", then "OK <rows>\n".
// libmdb can crash or loop on damaged files, so the program that needs the values runs this
// one as a child process and treats anything but exit code 0 with the final line as failure.
#include <glib.h>  // before mdbtools.h, which opens extern "C" around its own glib include

#include <mdbtools.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "MdbReaderProtocol.h"

namespace {

using namespace drak::mdbreader;

int Run(const char* path, const char* tableName, const char* columnName) {
  // libmdb searches MDBPATH for a name it cannot open (and loops forever on an empty entry
  // there); only an existing regular file is handed to it.
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return kExitOpen;

  MdbHandle* mdb = mdb_open(path, MDB_NOFLAGS);
  if (!mdb) return kExitOpen;
  struct Closer {
    MdbHandle* h;
    ~Closer() { mdb_close(h); }
  } closer{mdb};

  // An empty or zeroed file opens as Jet 3; the product's databases are Jet 4.
  if (mdb->f->jet_version != MDB_VER_JET4) return kExitNotJet4;
  // A Jet 4 file is a whole number of 4096-byte pages, at least the header, the page map and
  // the catalog definition. libmdb would read a cut-off file without complaint and report
  // whatever it finds in the pages that are left.
  if (st.st_size % 4096 != 0 || st.st_size < 3 * 4096) return kExitDamaged;
  if (!mdb_read_catalog(mdb, MDB_TABLE)) return kExitCatalog;

  std::string table(tableName);
  MdbTableDef* t = mdb_read_table_by_name(mdb, table.data(), MDB_TABLE);
  if (!t) return kExitNoTable;
  struct TableFree {
    MdbTableDef* t;
    ~TableFree() { mdb_free_tabledef(t); }
  } tableFree{t};
  if (!mdb_read_columns(t)) return kExitNoColumn;

  // libmdb writes up to bind_size bytes into a bound buffer.
  std::vector<char> value(mdb->bind_size + 1, '\0');
  int length = 0;
  std::string column(columnName);
  if (mdb_bind_column_by_name(t, column.data(), value.data(), &length) == -1) return kExitNoColumn;

  mdb_rewind_table(t);
  unsigned long rows = 0;
  while (mdb_fetch_row(t)) {
    const std::size_t n = std::strlen(value.data());
    std::printf("%zu:", n);
    std::fwrite(value.data(), 1, n, stdout);
    std::fputc('\n', stdout);
    ++rows;
  }
  std::printf("%s %lu\n", kEndMarker, rows);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return kExitOutput;
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s DATABASE TABLE COLUMN\n", argv[0]);
    return kExitUsage;
  }
  return Run(argv[1], argv[2], argv[3]);
}
