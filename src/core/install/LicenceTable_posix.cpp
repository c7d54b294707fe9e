// One column of one table read with mdbtools' libmdb. libmdb passes over data pages and rows
// it cannot read and still reports success; the table's pages are therefore checked here
// before its rows are read.
#include <glib.h>  // before mdbtools.h, which opens extern "C" around its own glib include

#include <mdbtools.h>

#include <string>
#include <vector>

#include "LicenceTable.h"
#include "MdbReaderProtocol.h"

namespace drak::mdbreader {

namespace {

// What a data page of a table holds at offset 4 instead of the table when it keeps long values
// (memo and OLE) of that table: the text "LVAL".
constexpr long kLongValuePage = 0x4C41564C;

// Row offsets with these bits set are deleted rows or pointers to a row on another page;
// libmdb does not return them as rows of the page.
constexpr int kRowFlags = 0xC000;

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

}  // namespace

int ReadColumn(const JetFile& file, const std::string& tableName, const std::string& columnName,
               ColumnValues& values) {
  MdbHandle* mdb = mdb_open(file.path.c_str(), MDB_NOFLAGS);
  if (!mdb) return kExitOpen;
  struct Closer {
    MdbHandle* h;
    ~Closer() { mdb_close(h); }
  } closer{mdb};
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

  mdb_rewind_table(t);
  while (mdb_fetch_row(t))
    if (!values.Add(value.data())) return kExitTooLarge;
  // Fewer rows than the pages hold means rows that libmdb could not take apart; fewer than
  // the table definition counts means rows lost with a page. (More than it counts is no
  // damage: the count is not kept up to date when a database was not closed properly.)
  const auto read = values.Values().size();
  if (read < liveRows || read < t->num_rows) return kExitDamagedTable;
  return kExitOk;
}

const std::vector<std::string>& EngineVariables() {
  // libmdb searches MDBPATH for a name it cannot open, converts text as MDBICONV and
  // MDB_JET3_CHARSET say, and prints debugging output as MDBOPTS asks.
  static const std::vector<std::string> names{"MDBPATH", "MDBICONV", "MDBOPTS", "MDB_JET3_CHARSET"};
  return names;
}

}  // namespace drak::mdbreader
