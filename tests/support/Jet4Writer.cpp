// A small writer of Jet 4 database files: header, one map page, the MSysObjects catalog and
// text-only user tables, laid out so that libmdb and other readers load them.
#include "Jet4Writer.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace drak::test {

namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kMaxRowsPerPage = 255;

using Bytes = std::string;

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

// UTF-8 to UCS-2LE (characters beyond the BMP as surrogate pairs).
Bytes Ucs2(const std::string& utf8) {
  Bytes out;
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

// RC4 over the 128-byte header block with the fixed key of the format.
void MaskHeader(Bytes& page0) {
  const std::uint8_t key[4] = {0xC7, 0xDA, 0x39, 0x6B};
  std::uint8_t s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<std::uint8_t>(i);
  for (int i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + key[i % 4]) & 0xFF;
    std::swap(s[i], s[j]);
  }
  for (int n = 0, i = 0, j = 0; n < 128; ++n) {
    i = (i + 1) & 0xFF;
    j = (j + s[i]) & 0xFF;
    std::swap(s[i], s[j]);
    const auto k = s[(s[i] + s[j]) & 0xFF];
    page0[0x18 + n] = static_cast<char>(static_cast<std::uint8_t>(page0[0x18 + n]) ^ k);
  }
}

Bytes HeaderPage() {
  Bytes p(kPage, '\0');
  Put8(p, 1, 0x01);
  const char magic[] = "Standard Jet DB";
  for (std::size_t i = 0; i < sizeof magic; ++i) p[4 + i] = magic[i];
  Put32(p, 0x14, 1);        // Jet 4
  Put16(p, 0x3C, 1252);     // code page
  Put32(p, 0x3E, 0);        // db_key 0: pages are not encrypted
  Put16(p, 0x6E, 0x0409);   // sort order
  MaskHeader(p);
  return p;
}

// A page of rows packed from the end downwards. A zero-length row is allowed (its start equals
// the one before), which is how the damaged map variant is made.
Bytes RowPage(std::uint32_t tdefPage, const std::vector<Bytes>& rows) {
  Bytes p(kPage, '\0');
  Put8(p, 0, 0x01);
  Put8(p, 1, 0x01);
  Put32(p, 4, tdefPage);
  Put16(p, 12, static_cast<std::uint16_t>(rows.size()));
  std::size_t end = kPage;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::size_t start = end - rows[i].size();
    p.replace(start, rows[i].size(), rows[i]);
    Put16(p, 14 + 2 * i, static_cast<std::uint16_t>(start));
    end = start;
  }
  const std::size_t header = 14 + 2 * rows.size();
  if (end < header) throw std::length_error("Jet4Writer: rows do not fit in a page");
  Put16(p, 2, static_cast<std::uint16_t>(end - header));
  return p;
}

// Splits rows over pages: at most 255 rows and one page's room each.
std::vector<std::vector<Bytes>> PackRows(const std::vector<Bytes>& rows) {
  std::vector<std::vector<Bytes>> pages;
  std::vector<Bytes> current;
  std::size_t used = 14;
  for (const auto& r : rows) {
    if (14 + 2 + r.size() > kPage) throw std::length_error("Jet4Writer: row larger than a page");
    if (current.size() == kMaxRowsPerPage || used + 2 + r.size() > kPage) {
      pages.push_back(std::move(current));
      current.clear();
      used = 14;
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

Bytes TdefPage(std::uint8_t tableType, std::uint32_t rowCount, const std::vector<ColumnDef>& cols,
               std::uint32_t ownedMap, std::uint32_t freeMap) {
  Bytes p(kPage, '\0');
  Put8(p, 0, 0x02);
  Put8(p, 1, 0x01);
  Put32(p, 16, rowCount);
  Put8(p, 40, tableType);
  std::uint16_t varCols = 0;
  for (const auto& c : cols) varCols += c.fixed ? 0 : 1;
  Put16(p, 41, static_cast<std::uint16_t>(cols.size()));
  Put16(p, 43, varCols);
  Put16(p, 45, static_cast<std::uint16_t>(cols.size()));
  Put32(p, 55, ownedMap);
  Put32(p, 59, freeMap);
  Bytes def;
  for (std::size_t i = 0; i < cols.size(); ++i) {
    const auto& c = cols[i];
    Bytes e(25, '\0');
    Put8(e, 0, c.type);
    Put16(e, 5, static_cast<std::uint16_t>(i));
    Put16(e, 7, c.fixed ? 0 : c.varIndex);
    Put16(e, 9, static_cast<std::uint16_t>(i));
    if (c.type == 0x0A) Put16(e, 11, 0x0409);
    Put8(e, 15, static_cast<std::uint8_t>((c.fixed ? 0x01 : 0x00) | 0x02));
    if (c.type == 0x0A) Put8(e, 16, 0x01);
    Put16(e, 21, c.fixed ? c.fixedOffset : 0);
    Put16(e, 23, c.size);
    def += e;
  }
  for (const auto& c : cols) {
    const Bytes n = Ucs2(c.name);
    Add16(def, static_cast<std::uint16_t>(n.size()));
    def += n;
  }
  Add16(def, 0xFFFF);
  if (63 + def.size() > kPage) throw std::length_error("Jet4Writer: table definition too long");
  p.replace(63, def.size(), def);
  Put32(p, 8, static_cast<std::uint32_t>(63 + def.size()));
  Put16(p, 2, static_cast<std::uint16_t>(kPage - 63 - def.size()));
  return p;
}

// A row: u16 column count | fixed area | var data | eod | var offsets reversed | u16 n | nulls.
Bytes MakeRow(std::size_t numCols, const Bytes& fixedArea, const std::vector<Jet4Value>& varValues,
              const std::vector<bool>& present, const std::vector<Bytes>& varBytes) {
  Bytes r;
  Add16(r, static_cast<std::uint16_t>(numCols));
  r += fixedArea;
  std::vector<std::uint16_t> offsets;
  for (std::size_t j = 0; j < varValues.size(); ++j) {
    offsets.push_back(static_cast<std::uint16_t>(r.size()));
    r += varBytes[j];
  }
  if (!varValues.empty()) {
    Add16(r, static_cast<std::uint16_t>(r.size()));  // eod
    for (std::size_t j = offsets.size(); j-- > 0;) Add16(r, offsets[j]);
    Add16(r, static_cast<std::uint16_t>(varValues.size()));
  }
  Bytes mask((numCols + 7) / 8, '\0');
  for (std::size_t c = 0; c < numCols; ++c)
    if (present[c]) mask[c / 8] = static_cast<char>(mask[c / 8] | (1 << (c % 8)));
  return r + mask;
}

Bytes UserRow(const Jet4Table& t, const Jet4Row& row) {
  if (row.size() != t.columns.size())
    throw std::invalid_argument("Jet4Writer: row of " + t.name + " has the wrong number of values");
  std::vector<bool> present;
  std::vector<Bytes> data;
  for (std::size_t c = 0; c < row.size(); ++c) {
    present.push_back(row[c].has_value());
    data.push_back(row[c] ? Ucs2(*row[c]) : Bytes());
    if (data.back().size() > static_cast<std::size_t>(2 * t.columns[c].maxChars))
      throw std::invalid_argument("Jet4Writer: value longer than its column");
  }
  return MakeRow(row.size(), {}, row, present, data);
}

Bytes CatalogRow(std::uint32_t id, std::uint16_t type, std::uint32_t flags, const std::string& name) {
  Bytes fixed;
  Add32(fixed, id);
  Add32(fixed, 0x0F000001);  // ParentId: the Tables container
  Add16(fixed, type);
  Add32(fixed, flags);
  return MakeRow(6, fixed, {name, std::nullopt}, {true, true, true, true, true, false},
                 {Ucs2(name), Bytes()});
}

Bytes UsageMap(const std::vector<std::uint32_t>& pages, std::size_t bitmapBytes) {
  Bytes m(5 + bitmapBytes, '\0');
  for (auto pg : pages) m[5 + pg / 8] = static_cast<char>(m[5 + pg / 8] | (1 << (pg % 8)));
  return m;
}

struct BuildOptions {
  bool zeroLengthFirstUserMap = false;
};

Bytes Build(const std::vector<Jet4Table>& tables, const BuildOptions& options) {
  // Catalog columns: Id, ParentId, Type, Flags (fixed), Name, LvProp (var).
  const std::vector<ColumnDef> catalogCols = {
      {"Id", 0x04, 4, true, 0, 0},      {"ParentId", 0x04, 4, true, 4, 0},
      {"Type", 0x03, 2, true, 8, 0},    {"Flags", 0x04, 4, true, 10, 0},
      {"Name", 0x0A, 510, false, 0, 0}, {"LvProp", 0x0B, 0, false, 0, 1}};

  // Page plan: 0 header, 1 maps, 2 catalog definition, then per table its definition and data
  // pages, then the catalog's data pages.
  std::vector<std::vector<std::vector<Bytes>>> tablePages;
  std::vector<std::uint32_t> tdefPage;
  std::uint32_t next = 3;
  for (const auto& t : tables) {
    if (t.columns.empty()) throw std::invalid_argument("Jet4Writer: table without columns");
    for (const auto& c : t.columns)
      if (c.maxChars < 1 || c.maxChars > 255) throw std::invalid_argument("Jet4Writer: bad column size");
    std::vector<Bytes> rows;
    for (const auto& r : t.rows) rows.push_back(UserRow(t, r));
    tablePages.push_back(PackRows(rows));
    tdefPage.push_back(next);
    next += 1 + static_cast<std::uint32_t>(tablePages.back().size());
  }
  std::vector<Bytes> catalogRows = {CatalogRow(2, 1, 0x80000000u, "MSysObjects")};
  for (std::size_t i = 0; i < tables.size(); ++i)
    catalogRows.push_back(CatalogRow(tdefPage[i], 1, 0, tables[i].name));
  const auto catalogPages = PackRows(catalogRows);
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

  Bytes file = HeaderPage();
  file += RowPage(0, mapRows);
  file += TdefPage(0x53, static_cast<std::uint32_t>(catalogRows.size()), catalogCols, (1u << 8) | 1,
                   (1u << 8) | 2);
  for (std::size_t t = 0; t < tables.size(); ++t) {
    std::vector<ColumnDef> cols;
    for (std::size_t c = 0; c < tables[t].columns.size(); ++c)
      cols.push_back({tables[t].columns[c].name, 0x0A,
                      static_cast<std::uint16_t>(2 * tables[t].columns[c].maxChars), false, 0,
                      static_cast<std::uint16_t>(c)});
    const auto mapRow = static_cast<std::uint32_t>(3 + 2 * t);
    file += TdefPage(0x4E, static_cast<std::uint32_t>(tables[t].rows.size()), cols,
                     (1u << 8) | mapRow, (1u << 8) | (mapRow + 1));
    for (const auto& rows : tablePages[t]) file += RowPage(tdefPage[t], rows);
  }
  for (const auto& rows : catalogPages) file += RowPage(2, rows);
  return file;
}

std::vector<Jet4Table> LicenceTables(const std::vector<Jet4Value>& licences) {
  Jet4Table t{"INSTELLINGENPAKKET", {{"LicentieNummer", 50}}, {}};
  for (const auto& l : licences) t.rows.push_back({l});
  return {t};
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  const auto parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("Jet4Writer: cannot write " + path);
}

}  // namespace

std::string Jet4Bytes(const std::vector<Jet4Table>& tables) { return Build(tables, {}); }

void WriteJet4(const std::string& path, const std::vector<Jet4Table>& tables) {
  WriteBytes(path, Jet4Bytes(tables));
}

void WriteJet4Table(const std::string& path, const std::string& table,
                    const std::vector<std::string>& columns, const std::vector<Jet4Row>& rows) {
  Jet4Table t{table, {}, rows};
  for (const auto& c : columns) t.columns.push_back({c, 50});
  WriteJet4(path, {t});
}

void WriteLicenceDatabase(const std::string& path, const std::vector<Jet4Value>& licences) {
  WriteJet4(path, LicenceTables(licences));
}

std::string DamagedJet4Bytes(Jet4Damage damage) {
  const auto tables = LicenceTables({"LIC-1", "LIC-2"});
  switch (damage) {
    case Jet4Damage::Truncated:
      // Header, maps, catalog definition and half the table definition: the catalog's data
      // page is gone.
      return Build(tables, {}).substr(0, 3 * kPage + kPage / 2);
    case Jet4Damage::ZeroLengthUsageMap:
      return Build(tables, {true});
    case Jet4Damage::AllZero:
      return std::string(8 * kPage, '\0');
    case Jet4Damage::Empty:
      return {};
    case Jet4Damage::TextFile:
      return "Dit is geen database.\r\nLicentieNummer;LIC-1\r\n";
    case Jet4Damage::Jet3: {
      Bytes b = Build(tables, {});
      b[0x14] = 0;
      return b;
    }
  }
  return {};
}

void WriteDamagedJet4(const std::string& path, Jet4Damage damage) {
  WriteBytes(path, DamagedJet4Bytes(damage));
}

}  // namespace drak::test
