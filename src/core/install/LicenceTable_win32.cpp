// One column of one table read through ODBC with the "Microsoft Access Driver (*.mdb)", the
// Jet driver that Windows carries for 32-bit programs. It never asks the user anything: a
// missing driver or an unreadable file ends in an exit code, not in a dialog.
#include <windows.h>

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <string>

#include "LicenceTable.h"
#include "MdbReaderProtocol.h"
#include "platform/Platform.h"

namespace drak::mdbreader {

namespace {

constexpr wchar_t kDriver[] = L"Microsoft Access Driver (*.mdb)";

bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

bool EqualIgnoringCase(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// An ODBC handle, freed when the object goes (a connection is closed first).
class Handle {
 public:
  Handle(SQLSMALLINT type, SQLHANDLE parent) : FType(type) {
    if (!Succeeded(SQLAllocHandle(type, parent, &FHandle))) FHandle = SQL_NULL_HANDLE;
  }
  ~Handle() {
    if (FConnected) SQLDisconnect(FHandle);
    if (FHandle != SQL_NULL_HANDLE) SQLFreeHandle(FType, FHandle);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  explicit operator bool() const { return FHandle != SQL_NULL_HANDLE; }
  SQLHANDLE Get() const { return FHandle; }
  SQLSMALLINT Type() const { return FType; }
  void SetConnected() { FConnected = true; }

 private:
  SQLSMALLINT FType;
  SQLHANDLE FHandle = SQL_NULL_HANDLE;
  bool FConnected = false;
};

// The SQLSTATE of the first diagnostic record of a failed call; empty when there is none.
std::wstring FirstState(const Handle& h) {
  SQLWCHAR state[6] = {};
  SQLINTEGER native = 0;
  SQLWCHAR message[512] = {};
  SQLSMALLINT length = 0;
  if (!Succeeded(SQLGetDiagRecW(h.Type(), h.Get(), 1, state, &native, message, 512, &length)))
    return {};
  return reinterpret_cast<const wchar_t*>(state);
}

// Whether a failed call's diagnostics come from the driver manager itself (SQLSTATE class
// IM: no such driver, the driver cannot be loaded or lacks a function), not from the driver.
bool DriverManagerFailed(const Handle& h) {
  for (SQLSMALLINT record = 1;; ++record) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLWCHAR message[512] = {};
    SQLSMALLINT length = 0;
    if (!Succeeded(
            SQLGetDiagRecW(h.Type(), h.Get(), record, state, &native, message, 512, &length)))
      return false;
    if (state[0] == L'I' && state[1] == L'M') return true;
  }
}

enum class Listed { Yes, No, Unknown };

// Whether the catalog of the connection lists a table of that name (any letter case, as Jet
// compares names); Unknown when the catalog cannot be read or lists no table at all (a
// damaged file may give an empty catalog, which says nothing about the table).
Listed TableListed(const Handle& dbc, const std::wstring& name) {
  Handle tables(SQL_HANDLE_STMT, dbc.Get());
  if (!tables) return Listed::Unknown;
  SQLWCHAR type[] = L"TABLE";
  if (!Succeeded(SQLTablesW(tables.Get(), nullptr, 0, nullptr, 0, nullptr, 0, type, SQL_NTS)))
    return Listed::Unknown;
  for (bool any = false;; any = true) {
    const SQLRETURN rc = SQLFetch(tables.Get());
    if (rc == SQL_NO_DATA) return any ? Listed::No : Listed::Unknown;
    if (!Succeeded(rc)) return Listed::Unknown;
    SQLWCHAR found[256] = {};
    SQLLEN length = 0;
    // Column 3 of SQLTables is TABLE_NAME.
    if (!Succeeded(SQLGetData(tables.Get(), 3, SQL_C_WCHAR, found, sizeof found, &length)))
      return Listed::Unknown;
    if (length != SQL_NULL_DATA && EqualIgnoringCase(reinterpret_cast<const wchar_t*>(found), name))
      return Listed::Yes;
  }
}

// The driver's own words for a failed call: its diagnostic messages without the "[vendor]
// [component]" labels in front, on one line; empty when it gave none.
std::string DriverMessage(const Handle& h) {
  std::wstring text;
  for (SQLSMALLINT record = 1; record < 10; ++record) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLWCHAR message[1024] = {};
    SQLSMALLINT length = 0;
    if (!Succeeded(
            SQLGetDiagRecW(h.Type(), h.Get(), record, state, &native, message, 1024, &length)))
      break;
    std::wstring m = reinterpret_cast<const wchar_t*>(message);
    while (!m.empty() && m.front() == L'[') {
      const std::size_t close = m.find(L']');
      if (close == std::wstring::npos) break;
      m.erase(0, close + 1);
    }
    for (wchar_t& c : m)
      if (c == L'\r' || c == L'\n' || c == L'\t') c = L' ';
    while (!m.empty() && m.front() == L' ') m.erase(0, 1);
    while (!m.empty() && m.back() == L' ') m.pop_back();
    if (m.empty()) continue;
    if (!text.empty()) text += L' ';
    text += m;
  }
  return drak::platform::Utf16ToUtf8(text.substr(0, 2000));
}

// False only when the driver manager lists its drivers and the Access driver is not among
// them; a list that cannot be read leaves the answer to the connection attempt.
bool DriverMayBeInstalled(const Handle& env) {
  SQLWCHAR description[256];
  SQLWCHAR attributes[1024];
  SQLSMALLINT descriptionLength = 0, attributesLength = 0;
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  for (;;) {
    const SQLRETURN rc = SQLDriversW(env.Get(), direction, description, 256, &descriptionLength,
                                     attributes, 1024, &attributesLength);
    if (rc == SQL_NO_DATA) return false;
    if (!Succeeded(rc)) return true;
    if (EqualIgnoringCase(reinterpret_cast<const wchar_t*>(description), kDriver)) return true;
    direction = SQL_FETCH_NEXT;
  }
}

// An attribute value of the connection string. One with ';', '=', braces or blanks at its
// ends goes in braces, so that it cannot end early and add attributes of its own (a closing
// brace inside is doubled); any other goes as it is, the form every driver reads.
std::wstring AttributeValue(const std::wstring& value) {
  const bool plain = value.find_first_of(L";={}") == std::wstring::npos &&
                     (value.empty() || (value.front() != L' ' && value.back() != L' '));
  if (plain) return value;
  std::wstring out = L"{";
  for (wchar_t c : value) {
    out += c;
    if (c == L'}') out += L'}';
  }
  return out + L"}";
}

// Names that may stand in the query's text as they are.
bool IsPlainName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

// The 1-based number of the result column named `name` in any letter case; 0 when none is.
SQLUSMALLINT FindColumn(const Handle& stmt, const std::wstring& name) {
  SQLSMALLINT count = 0;
  if (!Succeeded(SQLNumResultCols(stmt.Get(), &count))) return 0;
  for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(count); ++i) {
    SQLWCHAR buf[256] = {};
    SQLSMALLINT bytes = 0;
    if (!Succeeded(
            SQLColAttributeW(stmt.Get(), i, SQL_DESC_NAME, buf, sizeof(buf), &bytes, nullptr)))
      continue;
    if (EqualIgnoringCase(reinterpret_cast<const wchar_t*>(buf), name)) return i;
  }
  return 0;
}

// The value of one column of the current row as text, in pieces as long as it is; a null
// value is the empty text. False when the driver cannot give it.
bool ReadText(const Handle& stmt, SQLUSMALLINT column, std::wstring& text) {
  text.clear();
  constexpr SQLLEN kChars = 4096;
  SQLWCHAR buf[kChars];
  for (;;) {
    SQLLEN indicator = 0;
    const SQLRETURN rc = SQLGetData(stmt.Get(), column, SQL_C_WCHAR, buf, sizeof(buf), &indicator);
    if (rc == SQL_NO_DATA) return true;  // every piece was taken
    if (!Succeeded(rc)) return false;
    if (indicator == SQL_NULL_DATA) return true;
    // A piece that did not fit fills the buffer up to its closing NUL.
    const bool cut = rc == SQL_SUCCESS_WITH_INFO &&
                     (indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof(buf)));
    const std::size_t chars = cut || indicator == SQL_NO_TOTAL
                                  ? std::wstring(reinterpret_cast<const wchar_t*>(buf)).size()
                                  : static_cast<std::size_t>(indicator) / sizeof(SQLWCHAR);
    text.append(reinterpret_cast<const wchar_t*>(buf), chars);
    if (!cut) return true;
  }
}

}  // namespace

int ReadColumn(const JetFile& file, const std::string& table, const std::string& column,
               ColumnValues& values) {
  if (!IsPlainName(table)) return kExitUsage;
  Handle env(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
  if (!env) return kExitNoDriver;
  SQLSetEnvAttr(env.Get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!DriverMayBeInstalled(env)) return kExitNoDriver;

  Handle dbc(SQL_HANDLE_DBC, env.Get());
  if (!dbc) return kExitNoDriver;
  std::wstring connect = std::wstring(L"Driver={") + kDriver + L"};DBQ=" +
                         AttributeValue(drak::platform::Utf8ToUtf16(file.path)) + L";ReadOnly=1;";
  SQLWCHAR completed[1024];
  SQLSMALLINT completedLength = 0;
  const SQLRETURN rc = SQLDriverConnectW(dbc.Get(), nullptr, connect.data(), SQL_NTS, completed,
                                         1024, &completedLength, SQL_DRIVER_NOPROMPT);
  if (!Succeeded(rc)) {
    if (DriverManagerFailed(dbc)) return kExitNoDriver;
    // Why the driver could not open it (held exclusively by Quarn, no right to make the lock
    // file beside it, not a database) is for the user to read.
    if (const std::string why = DriverMessage(dbc); !why.empty())
      std::printf("%s %s\n", kDiagnosticMarker, why.c_str());
    return kExitOpen;
  }
  dbc.SetConnected();

  Handle stmt(SQL_HANDLE_STMT, dbc.Get());
  if (!stmt) return kExitCatalog;
  std::wstring query = drak::platform::Utf8ToUtf16("SELECT * FROM " + table);
  if (!Succeeded(SQLExecDirectW(stmt.Get(), query.data(), SQL_NTS))) {
    const std::wstring state = FirstState(stmt);
    if (state == L"42S02" || state == L"S0002") return kExitNoTable;
    // A driver that gives another state for a missing table: the catalog tells.
    return TableListed(dbc, drak::platform::Utf8ToUtf16(table)) == Listed::No ? kExitNoTable
                                                                              : kExitDamagedTable;
  }
  const SQLUSMALLINT at = FindColumn(stmt, drak::platform::Utf8ToUtf16(column));
  if (at == 0) return kExitNoColumn;
  for (;;) {
    const SQLRETURN fetched = SQLFetch(stmt.Get());
    if (fetched == SQL_NO_DATA) return kExitOk;
    if (!Succeeded(fetched)) return kExitDamagedTable;
    std::wstring text;
    if (!ReadText(stmt, at, text)) return kExitDamagedTable;
    if (!values.Add(drak::platform::Utf16ToUtf8(text))) return kExitTooLarge;
  }
}

const std::vector<std::string>& EngineVariables() {
  // Windows' Access driver takes the file from the connection string and reads no variable.
  static const std::vector<std::string> names;
  return names;
}

}  // namespace drak::mdbreader
