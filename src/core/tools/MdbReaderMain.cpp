// drak-mdb-reader: prints one text column of one table of a Jet 3 or Jet 4 database, row by
// row.
//
// Usage: drak-mdb-reader DATABASE TABLE COLUMN
// Output on stdout: one line per row, "<byte length>:<UTF-8 bytes>\n", then "OK <rows>\n".
// libmdb can crash or loop on damaged files, so the program that needs the values runs this
// one as a child process and treats anything but exit code 0 with the final line as failure.
// libmdb also passes over data pages and rows it cannot read and still reports success; the
// table's pages are therefore checked here before its rows are read.
#include <glib.h>  // before mdbtools.h, which opens extern "C" around its own glib include

#include <mdbtools.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "MdbReaderProtocol.h"
#include "platform/File.h"

namespace {

using namespace drak::mdbreader;

// What a data page of a table holds at offset 4 instead of the table when it keeps long values
// (memo and OLE) of that table: the text "LVAL".
constexpr long kLongValuePage = 0x4C41564C;

// Row offsets with these bits set are deleted rows or pointers to a row on another page;
// libmdb does not return them as rows of the page.
constexpr int kRowFlags = 0xC000;

// Whether the file begins like an Access database: a header page with the format's name.
bool HasJetHeader(const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  std::array<char, 20> head{};
  const bool read = std::fread(head.data(), 1, head.size(), f) == head.size();
  std::fclose(f);
  return read && head[0] == 0 && std::memcmp(head.data() + 4, "Standard Jet DB", 16) == 0;
}

// Goes through the pages that the table's usage map names, as libmdb does when it reads the
// rows, and counts the rows they hold. False when a page cannot be read or is not a data page
// of this table (zeroed, overwritten, or another table's): libmdb would skip it without a word.
bool CheckDataPages(MdbHandle* mdb, MdbTableDef* t, unsigned long& liveRows) {
  const int pageSize = static_cast<int>(mdb->fmt->pg_size);
  const int rowCountAt = mdb->fmt->row_count_offset;
  liveRows = 0;
  // A type 0 map is its type, a start page and a bitmap; libmdb reads past a shorter one.
  if (t->map_sz < 1 || (t->usage_map[0] == 0 && t->map_sz < 5)) return false;
  guint32 page = 0;
  for (;;) {
    const gint32 next =
        mdb_map_find_next(mdb, t->usage_map, static_cast<unsigned>(t->map_sz), page);
    if (next == 0) return true;
    // An unknown map type, or a map that would not move on.
    if (next < 0 || static_cast<guint32>(next) <= page) return false;
    page = static_cast<guint32>(next);
    if (mdb_read_pg(mdb, page) != pageSize) return false;
    if (mdb->pg_buf[0] != MDB_PAGE_DATA) return false;
    const long owner = mdb_get_int32(mdb->pg_buf, 4);
    if (owner == kLongValuePage) continue;
    if (owner != static_cast<long>(t->entry->table_pg)) return false;
    const int rows = mdb_get_int16(mdb->pg_buf, rowCountAt);
    if (rowCountAt + 2 + 2 * rows > pageSize) return false;
    for (int r = 0; r < rows; ++r)
      if ((mdb_get_int16(mdb->pg_buf, rowCountAt + 2 + 2 * r) & kRowFlags) == 0) ++liveRows;
  }
}

int Run(const char* path, const char* tableName, const char* columnName) {
  // libmdb searches MDBPATH for a name it cannot open (and loops forever on an empty entry
  // there); only an existing regular file is handed to it.
  drak::platform::EntryInfo info;
  if (!drak::platform::QueryEntry(path, info, drak::platform::Links::Followed) ||
      info.kind != drak::platform::EntryKind::File)
    return kExitOpen;
  // libmdb opens an empty or zeroed file as a Jet 3 database.
  if (!HasJetHeader(path)) return kExitNotJet;

  MdbHandle* mdb = mdb_open(path, MDB_NOFLAGS);
  if (!mdb) return kExitOpen;
  struct Closer {
    MdbHandle* h;
    ~Closer() { mdb_close(h); }
  } closer{mdb};

  // Jet 3 (Access 97) and Jet 4 (Access 2000 to 2003); the later formats are not .mdb files.
  if (mdb->f->jet_version != MDB_VER_JET3 && mdb->f->jet_version != MDB_VER_JET4)
    return kExitNotJet;
  // The file is a whole number of pages (2 KiB for Jet 3, 4 KiB for Jet 4), at least the
  // header, the page map and the catalog definition. libmdb would read a cut-off file without
  // complaint and report whatever it finds in the pages that are left.
  const std::int64_t pageSize = mdb->fmt->pg_size;
  if (info.size % pageSize != 0 || info.size < 3 * pageSize) return kExitDamaged;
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

  unsigned long liveRows = 0;
  if (!CheckDataPages(mdb, t, liveRows)) return kExitDamagedTable;

  // The values are held back until every row was read: a damaged table gives no values.
  std::vector<std::string> values;
  mdb_rewind_table(t);
  unsigned long bytes = 0;
  while (mdb_fetch_row(t)) {
    values.emplace_back(value.data());
    bytes += values.back().size() + 16;
    if (bytes > kMaxOutput) return kExitTooLarge;
  }
  // Fewer rows than the pages hold means rows that libmdb could not take apart; fewer than
  // the table definition counts means rows lost with a page. (More than it counts is no
  // damage: the count is not kept up to date when a database was not closed properly.)
  if (values.size() < liveRows || values.size() < t->num_rows) return kExitDamagedTable;

  for (const auto& v : values) {
    std::printf("%zu:", v.size());
    std::fwrite(v.data(), 1, v.size(), stdout);
    std::fputc('\n', stdout);
  }
  std::printf("%s %zu\n", kEndMarker, values.size());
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
