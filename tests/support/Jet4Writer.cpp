// A small writer of Jet 4 and Jet 3 database files: header, one map page, the MSysObjects
// catalog and text-only user tables, laid out so that libmdb and other readers load them.
#include "Jet4Writer.h"

#include "TempDir.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

namespace drak::test {

namespace {

constexpr std::size_t kMaxRowsPerPage = 255;

using Bytes = std::string;

// Where the two formats differ on the pages this writer makes. Offsets in a table definition
// page and in one of its column entries.
struct Format {
  bool jet3;
  std::size_t page;        // page size
  std::size_t rowCountAt;  // data page: row count, followed by the row offsets
  // Table definition.
  std::size_t numRowsAt, tableTypeAt, maxColsAt, usedMapAt, freeMapAt, columnsAt;
  // Column entry.
  std::size_t entrySize, colNumAt, varIndexAt, colNum2At, sortOrderAt, flagsAt, fixedAt, sizeAt;
};
constexpr Format kJet4{false, 4096, 12, 16, 40, 41, 55, 59, 63, 25, 5, 7, 9, 11, 15, 21, 23};
constexpr Format kJet3{true, 2048, 8, 12, 20, 21, 35, 39, 43, 18, 1, 3, 5, 7, 13, 14, 16};

const Format& FormatOf(JetVersion v) { return v == JetVersion::Jet3 ? kJet3 : kJet4; }

void Put8(Bytes& b, std::size_t at, std::uint8_t v) { b[at] = static_cast<char>(v); }
void Put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Add16(Bytes& b, std::uint16_t v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>(v >> 8);
}
void Add32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The code points of a UTF-8 text.
std::vector<std::uint32_t> CodePoints(const std::string& utf8) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b0 = static_cast<unsigned char>(utf8[i]);
    std::uint32_t cp = b0;
    std::size_t len = 1;
    if (b0 >= 0xF0) {
      cp = b0 & 0x07;
      len = 4;
    } else if (b0 >= 0xE0) {
      cp = b0 & 0x0F;
      len = 3;
    } else if (b0 >= 0xC0) {
      cp = b0 & 0x1F;
      len = 2;
    }
    if (i + len > utf8.size()) throw std::invalid_argument("Jet4Writer: malformed UTF-8");
    for (std::size_t k = 1; k < len; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += len;
    out.push_back(cp);
  }
  return out;
}

// UTF-8 to UCS-2LE (characters beyond the BMP as surrogate pairs): Jet 4 text.
Bytes Ucs2(const std::string& utf8) {
  Bytes out;
  for (std::uint32_t cp : CodePoints(utf8)) {
    if (cp >= 0x10000) {
      cp -= 0x10000;
      Add16(out, static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
      Add16(out, static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      Add16(out, static_cast<std::uint16_t>(cp));
    }
  }
  return out;
}

// UTF-8 to Windows-1252: Jet 3 text in the database's code page.
Bytes Cp1252(const std::string& utf8) {
  static constexpr std::array<std::uint16_t, 32> k80 = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  Bytes out;
  for (const std::uint32_t cp : CodePoints(utf8)) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out += static_cast<char>(cp);
      continue;
    }
    std::size_t i = 0;
    while (i < k80.size() && (k80[i] == 0 || k80[i] != cp)) ++i;
    if (i == k80.size()) throw std::invalid_argument("Jet4Writer: character outside Windows-1252");
    out += static_cast<char>(0x80 + i);
  }
  return out;
}

Bytes Text(const Format& f, const std::string& utf8) { return f.jet3 ? Cp1252(utf8) : Ucs2(utf8); }

// RC4 over the header block (126 bytes for Jet 3, 128 for Jet 4) with the fixed key of the
// format.
void MaskHeader(Bytes& page0, std::size_t length) {
  const std::uint8_t key[4] = {0xC7, 0xDA, 0x39, 0x6B};
  std::uint8_t s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<std::uint8_t>(i);
  for (int i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + key[i % 4]) & 0xFF;
    std::swap(s[i], s[j]);
  }
  for (std::size_t n = 0, i = 0, j = 0; n < length; ++n) {
    i = (i + 1) & 0xFF;
    j = (j + s[i]) & 0xFF;
    std::swap(s[i], s[j]);
    const auto k = s[(s[i] + s[j]) & 0xFF];
    page0[0x18 + n] = static_cast<char>(static_cast<std::uint8_t>(page0[0x18 + n]) ^ k);
  }
}

Bytes HeaderPage(const Format& f) {
  Bytes p(f.page, '\0');
  Put8(p, 1, 0x01);
  const char magic[] = "Standard Jet DB";
  for (std::size_t i = 0; i < sizeof magic; ++i) p[4 + i] = magic[i];
  Put32(p, 0x14, f.jet3 ? 0 : 1);          // version
  Put16(p, 0x3C, 1252);                    // code page (of all Jet 3 text)
  Put32(p, 0x3E, 0);                       // db_key 0: pages are not encrypted
  Put16(p, f.jet3 ? 0x3A : 0x6E, 0x0409);  // sort order
  MaskHeader(p, f.jet3 ? 126 : 128);
  return p;
}

// A page of rows packed from the end downwards. A zero-length row is allowed (its start equals
// the one before), which is how the damaged map variant is made.
Bytes RowPage(const Format& f, std::uint32_t tdefPage, const std::vector<Bytes>& rows) {
  Bytes p(f.page, '\0');
  Put8(p, 0, 0x01);
  Put8(p, 1, 0x01);
  Put32(p, 4, tdefPage);
  Put16(p, f.rowCountAt, static_cast<std::uint16_t>(rows.size()));
  std::size_t end = f.page;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::size_t start = end - rows[i].size();
    p.replace(start, rows[i].size(), rows[i]);
    Put16(p, f.rowCountAt + 2 + 2 * i, static_cast<std::uint16_t>(start));
    end = start;
  }
  const std::size_t header = f.rowCountAt + 2 + 2 * rows.size();
  if (end < header) throw std::length_error("Jet4Writer: rows do not fit in a page");
  Put16(p, 2, static_cast<std::uint16_t>(end - header));
  return p;
}

// Splits rows over pages: at most 255 rows and one page's room each.
std::vector<std::vector<Bytes>> PackRows(const Format& f, const std::vector<Bytes>& rows) {
  std::vector<std::vector<Bytes>> pages;
  std::vector<Bytes> current;
  const std::size_t header = f.rowCountAt + 2;
  std::size_t used = header;
  for (const auto& r : rows) {
    if (header + 2 + r.size() > f.page)
      throw std::length_error("Jet4Writer: row larger than a page");
    if (current.size() == kMaxRowsPerPage || used + 2 + r.size() > f.page) {
      pages.push_back(std::move(current));
      current.clear();
      used = header;
    }
    current.push_back(r);
    used += 2 + r.size();
  }
  if (!current.empty()) pages.push_back(std::move(current));
  return pages;
}

// A column as a table definition describes it.
struct ColumnDef {
  std::string name;
  std::uint8_t type = 0x0A;  // 0x03 int16, 0x04 int32, 0x0A text, 0x0B OLE
  std::uint16_t size = 100;  // bytes
  bool fixed = false;
  std::uint16_t fixedOffset = 0;
  std::uint16_t varIndex = 0;
};

Bytes TdefPage(const Format& f, std::uint8_t tableType, std::uint32_t rowCount,
               const std::vector<ColumnDef>& cols, std::uint32_t ownedMap, std::uint32_t freeMap) {
  Bytes p(f.page, '\0');
  Put8(p, 0, 0x02);
  Put8(p, 1, 0x01);
  if (f.jet3) p.replace(2, 2, "VC");
  Put32(p, f.numRowsAt, rowCount);
  Put8(p, f.tableTypeAt, tableType);
  std::uint16_t varCols = 0;
  for (const auto& c : cols) varCols += c.fixed ? 0 : 1;
  Put16(p, f.maxColsAt, static_cast<std::uint16_t>(cols.size()));
  Put16(p, f.maxColsAt + 2, varCols);
  Put16(p, f.maxColsAt + 4, static_cast<std::uint16_t>(cols.size()));
  Put32(p, f.usedMapAt, ownedMap);
  Put32(p, f.freeMapAt, freeMap);
  Bytes def;
  for (std::size_t i = 0; i < cols.size(); ++i) {
    const auto& c = cols[i];
    Bytes e(f.entrySize, '\0');
    Put8(e, 0, c.type);
    Put16(e, f.colNumAt, static_cast<std::uint16_t>(i));
    Put16(e, f.varIndexAt, c.fixed ? 0 : c.varIndex);
    Put16(e, f.colNum2At, static_cast<std::uint16_t>(i));
    if (c.type == 0x0A) Put16(e, f.sortOrderAt, 0x0409);
    if (c.type == 0x0A && f.jet3) Put16(e, 9, 1252);  // the column's code page
    Put8(e, f.flagsAt, static_cast<std::uint8_t>((c.fixed ? 0x01 : 0x00) | 0x02));
    if (c.type == 0x0A && !f.jet3) Put8(e, 16, 0x01);  // may use compressed unicode
    Put16(e, f.fixedAt, c.fixed ? c.fixedOffset : 0);
    Put16(e, f.sizeAt, c.size);
    def += e;
  }
  for (const auto& c : cols) {
    const Bytes n = Text(f, c.name);
    if (f.jet3)
      def += static_cast<char>(n.size());
    else
      Add16(def, static_cast<std::uint16_t>(n.size()));
    def += n;
  }
  if (!f.jet3) Add16(def, 0xFFFF);
  if (f.columnsAt + def.size() > f.page)
    throw std::length_error("Jet4Writer: table definition too long");
  p.replace(f.columnsAt, def.size(), def);
  Put32(p, 8, static_cast<std::uint32_t>(f.columnsAt + def.size()));
  if (!f.jet3) Put16(p, 2, static_cast<std::uint16_t>(f.page - f.columnsAt - def.size()));
  return p;
}

// A row: column count | fixed area | var data | eod | var offsets reversed | n | null mask. The
// counts and offsets take 2 bytes in Jet 4 and 1 byte in Jet 3, whose rows are kept to 256 bytes
// (longer ones need a jump table).
Bytes MakeRow(const Format& f, std::size_t numCols, const Bytes& fixedArea,
              const std::vector<bool>& present, const std::vector<Bytes>& varBytes) {
  auto add = [&](Bytes& r, std::size_t v) {
    if (f.jet3)
      r += static_cast<char>(v);
    else
      Add16(r, static_cast<std::uint16_t>(v));
  };
  Bytes r;
  add(r, numCols);
  r += fixedArea;
  std::vector<std::size_t> offsets;
  for (const auto& v : varBytes) {
    offsets.push_back(r.size());
    r += v;
  }
  if (!varBytes.empty()) {
    add(r, r.size());  // eod
    for (std::size_t j = offsets.size(); j-- > 0;) add(r, offsets[j]);
    add(r, varBytes.size());
  }
  Bytes mask((numCols + 7) / 8, '\0');
  for (std::size_t c = 0; c < numCols; ++c)
    if (present[c]) mask[c / 8] = static_cast<char>(mask[c / 8] | (1 << (c % 8)));
  r += mask;
  if (f.jet3 && r.size() > 256)
    throw std::length_error("Jet4Writer: Jet 3 row longer than 256 bytes");
  return r;
}

// A text column's size in bytes: two per character in Jet 4, one in Jet 3.
std::size_t ColumnBytes(const Format& f, int maxChars) {
  return static_cast<std::size_t>(f.jet3 ? maxChars : 2 * maxChars);
}

Bytes UserRow(const Format& f, const Jet4Table& t, const Jet4Row& row) {
  if (row.size() != t.columns.size())
    throw std::invalid_argument("Jet4Writer: row of " + t.name + " has the wrong number of values");
  std::vector<bool> present;
  std::vector<Bytes> data;
  for (std::size_t c = 0; c < row.size(); ++c) {
    present.push_back(row[c].has_value());
    data.push_back(row[c] ? Text(f, *row[c]) : Bytes());
    if (data.back().size() > ColumnBytes(f, t.columns[c].maxChars))
      throw std::invalid_argument("Jet4Writer: value longer than its column");
  }
  return MakeRow(f, row.size(), {}, present, data);
}

Bytes CatalogRow(const Format& f, std::uint32_t id, std::uint16_t type, std::uint32_t flags,
                 const std::string& name) {
  Bytes fixed;
  Add32(fixed, id);
  Add32(fixed, 0x0F000001);  // ParentId: the Tables container
  Add16(fixed, type);
  Add32(fixed, flags);
  return MakeRow(f, 6, fixed, {true, true, true, true, true, false}, {Text(f, name), Bytes()});
}

Bytes UsageMap(const std::vector<std::uint32_t>& pages, std::size_t bitmapBytes) {
  Bytes m(5 + bitmapBytes, '\0');
  for (auto pg : pages) m[5 + pg / 8] = static_cast<char>(m[5 + pg / 8] | (1 << (pg % 8)));
  return m;
}

struct BuildOptions {
  bool zeroLengthFirstUserMap = false;
};

Bytes Build(const Format& f, const std::vector<Jet4Table>& tables, const BuildOptions& options) {
  // Catalog columns: Id, ParentId, Type, Flags (fixed), Name, LvProp (var).
  const std::vector<ColumnDef> catalogCols = {
      {"Id", 0x04, 4, true, 0, 0},
      {"ParentId", 0x04, 4, true, 4, 0},
      {"Type", 0x03, 2, true, 8, 0},
      {"Flags", 0x04, 4, true, 10, 0},
      {"Name", 0x0A, static_cast<std::uint16_t>(ColumnBytes(f, 255)), false, 0, 0},
      {"LvProp", 0x0B, 0, false, 0, 1}};

  // Page plan: 0 header, 1 maps, 2 catalog definition, then per table its definition and data
  // pages, then the catalog's data pages.
  std::vector<std::vector<std::vector<Bytes>>> tablePages;
  std::vector<std::uint32_t> tdefPage;
  std::uint32_t next = 3;
  for (const auto& t : tables) {
    if (t.columns.empty()) throw std::invalid_argument("Jet4Writer: table without columns");
    for (const auto& c : t.columns)
      if (c.maxChars < 1 || c.maxChars > 255)
        throw std::invalid_argument("Jet4Writer: bad column size");
    std::vector<Bytes> rows;
    for (const auto& r : t.rows) rows.push_back(UserRow(f, t, r));
    tablePages.push_back(PackRows(f, rows));
    tdefPage.push_back(next);
    next += 1 + static_cast<std::uint32_t>(tablePages.back().size());
  }
  std::vector<Bytes> catalogRows = {CatalogRow(f, 2, 1, 0x80000000u, "MSysObjects")};
  for (std::size_t i = 0; i < tables.size(); ++i)
    catalogRows.push_back(CatalogRow(f, tdefPage[i], 1, 0, tables[i].name));
  const auto catalogPages = PackRows(f, catalogRows);
  const std::uint32_t catalogFirst = next;
  const std::uint32_t pageCount = next + static_cast<std::uint32_t>(catalogPages.size());
  const std::size_t bitmapBytes = std::max<std::size_t>(59, (pageCount + 7) / 8);

  // Map rows: 0 global, then owned and free-space maps of the catalog and of every table.
  std::vector<Bytes> mapRows = {Bytes(5 + bitmapBytes, '\0')};
  std::vector<std::uint32_t> catalogData;
  for (std::uint32_t i = 0; i < catalogPages.size(); ++i) catalogData.push_back(catalogFirst + i);
  mapRows.push_back(UsageMap(catalogData, bitmapBytes));
  mapRows.push_back(UsageMap(catalogData, bitmapBytes));
  for (std::size_t t = 0; t < tables.size(); ++t) {
    std::vector<std::uint32_t> data;
    for (std::uint32_t i = 0; i < tablePages[t].size(); ++i) data.push_back(tdefPage[t] + 1 + i);
    mapRows.push_back(t == 0 && options.zeroLengthFirstUserMap ? Bytes()
                                                               : UsageMap(data, bitmapBytes));
    mapRows.push_back(UsageMap(data, bitmapBytes));
  }
  if (mapRows.size() > kMaxRowsPerPage) throw std::length_error("Jet4Writer: too many tables");

  Bytes file = HeaderPage(f);
  file += RowPage(f, 0, mapRows);
  file += TdefPage(f, 0x53, static_cast<std::uint32_t>(catalogRows.size()), catalogCols,
                   (1u << 8) | 1, (1u << 8) | 2);
  for (std::size_t t = 0; t < tables.size(); ++t) {
    std::vector<ColumnDef> cols;
    for (std::size_t c = 0; c < tables[t].columns.size(); ++c)
      cols.push_back({tables[t].columns[c].name, 0x0A,
                      static_cast<std::uint16_t>(ColumnBytes(f, tables[t].columns[c].maxChars)),
                      false, 0, static_cast<std::uint16_t>(c)});
    const auto mapRow = static_cast<std::uint32_t>(3 + 2 * t);
    file += TdefPage(f, 0x4E, static_cast<std::uint32_t>(tables[t].rows.size()), cols,
                     (1u << 8) | mapRow, (1u << 8) | (mapRow + 1));
    for (const auto& rows : tablePages[t]) file += RowPage(f, tdefPage[t], rows);
  }
  for (const auto& rows : catalogPages) file += RowPage(f, 2, rows);
  return file;
}

std::vector<Jet4Table> LicenceTables(const std::vector<Jet4Value>& licences) {
  Jet4Table t{"INSTELLINGENPAKKET", {{"LicentieNummer", 50}}, {}};
  for (const auto& l : licences) t.rows.push_back({l});
  return {t};
}

void WriteBytes(const std::string& path, const std::string& bytes) { WriteFile(path, bytes); }

}  // namespace

std::string JetBytes(const std::vector<Jet4Table>& tables, JetVersion version) {
  return Build(FormatOf(version), tables, {});
}

std::string Jet4Bytes(const std::vector<Jet4Table>& tables) {
  return JetBytes(tables, JetVersion::Jet4);
}

void WriteJet(const std::string& path, const std::vector<Jet4Table>& tables, JetVersion version) {
  WriteBytes(path, JetBytes(tables, version));
}

void WriteJet4(const std::string& path, const std::vector<Jet4Table>& tables) {
  WriteJet(path, tables, JetVersion::Jet4);
}

void WriteJet4Table(const std::string& path, const std::string& table,
                    const std::vector<std::string>& columns, const std::vector<Jet4Row>& rows) {
  Jet4Table t{table, {}, rows};
  for (const auto& c : columns) t.columns.push_back({c, 50});
  WriteJet4(path, {t});
}

void WriteLicenceDatabase(const std::string& path, const std::vector<Jet4Value>& licences,
                          JetVersion version) {
  WriteJet(path, LicenceTables(licences), version);
}

std::vector<Jet4Value> ManyLicences() {
  std::vector<Jet4Value> v;
  for (int i = 0; i < kManyLicences; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "LIC-%04d", i);
    v.emplace_back(text);
  }
  return v;
}

namespace {

// The many-licence database with its second data page (page 5: after the header, the maps, the
// catalog definition, the table definition and the first data page) or one of its rows made
// unreadable.
Bytes DamagedPage(Jet4Damage damage) {
  Bytes b = Build(kJet4, LicenceTables(ManyLicences()), {});
  const std::size_t at = 5 * kJet4.page;
  if (b.size() < 7 * kJet4.page || b[at] != 0x01 || b[at + 4] != 3)
    throw std::logic_error("Jet4Writer: page plan changed");
  switch (damage) {
    case Jet4Damage::ZeroedDataPage:
      b.replace(at, kJet4.page, kJet4.page, '\0');
      break;
    case Jet4Damage::FilledDataPage:
      b.replace(at, kJet4.page, kJet4.page, '\xFF');
      break;
    case Jet4Damage::RandomDataPage: {
      std::mt19937 random(20141215);
      for (std::size_t i = 0; i < kJet4.page; ++i) b[at + i] = static_cast<char>(random() & 0xFF);
      break;
    }
    default: {
      // Row 1 of the page claims 65535 columns: its null mask would be larger than the row.
      const auto lo = static_cast<unsigned char>(b[at + kJet4.rowCountAt + 4]);
      const auto hi = static_cast<unsigned char>(b[at + kJet4.rowCountAt + 5]);
      const std::size_t row = at + (lo | (hi << 8));
      b[row] = b[row + 1] = '\xFF';
      break;
    }
  }
  return b;
}

}  // namespace

std::string DamagedJet4Bytes(Jet4Damage damage) {
  const auto tables = LicenceTables({"LIC-1", "LIC-2"});
  const std::size_t page = kJet4.page;
  switch (damage) {
    case Jet4Damage::Truncated:
      // Header, maps, catalog definition and half the table definition: the catalog's data
      // page is gone.
      return Build(kJet4, tables, {}).substr(0, 3 * page + page / 2);
    case Jet4Damage::ZeroLengthUsageMap:
      return Build(kJet4, tables, {true});
    case Jet4Damage::AllZero:
      return std::string(8 * page, '\0');
    case Jet4Damage::Empty:
      return {};
    case Jet4Damage::TextFile:
      return "Dit is geen database.\r\nLicentieNummer;LIC-1\r\n";
    case Jet4Damage::Jet3Header: {
      Bytes b = Build(kJet4, tables, {});
      b[0x14] = 0;
      return b;
    }
    case Jet4Damage::ZeroedDataPage:
    case Jet4Damage::FilledDataPage:
    case Jet4Damage::RandomDataPage:
    case Jet4Damage::UnreadableRow:
      return DamagedPage(damage);
  }
  return {};
}

void WriteDamagedJet4(const std::string& path, Jet4Damage damage) {
  WriteBytes(path, DamagedJet4Bytes(damage));
}

}  // namespace drak::test
