// TZipReader over libzip: opening, listing and streaming extraction with our own CRC check.
#include "core/zip/ZipReader.h"

#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace drak::zip {

namespace {

std::string ZipErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// True when the file begins with a local header signature: a ZIP archive whose end was lost.
bool StartsLikeZip(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  unsigned char sig[4] = {};
  const bool ok = std::fread(sig, 1, 4, f) == 4 && sig[0] == 'P' && sig[1] == 'K' &&
                  sig[2] == 3 && sig[3] == 4;
  std::fclose(f);
  return ok;
}

struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

[[noreturn]] void ThrowEntryError(const ZipEntryInfo& entry, int code) {
  const std::string name = "\"" + entry.name + "\"";
  switch (code) {
    case ZIP_ER_WRONGPASSWD:
      throw EZipPasswordError("Het wachtwoord van de backup is onjuist (" + name + ").");
    case ZIP_ER_NOPASSWD:
      throw EZipPasswordError("Het bestand " + name +
                              " in de backup is versleuteld, maar er is geen wachtwoord.");
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
      throw EZipError("Het bestand " + name +
                      " in de backup gebruikt een compressie- of versleutelingsmethode die niet "
                      "wordt ondersteund.");
    case ZIP_ER_CRC:
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
    case ZIP_ER_INCONS:
    case ZIP_ER_EOF: {
      const char* reason = code == ZIP_ER_CRC      ? "CRC-fout"
                           : code == ZIP_ER_EOF    ? "onverwacht einde van de gegevens"
                           : code == ZIP_ER_INCONS ? "onjuiste lengte of kop"
                                                   : "ongeldige gecomprimeerde gegevens";
      std::string text = "Het bestand " + name + " in de backup is beschadigd (" + reason + ")";
      // Traditional encryption checks only one byte of the password; a wrong password that
      // passes it shows up as damaged data.
      if (entry.encrypted) text += " of het wachtwoord is onjuist";
      throw EZipDataError(text + ".");
    }
    default:
      throw EZipError("Het bestand " + name + " kan niet uit de backup worden gelezen: " +
                      ZipErrorText(code) + ".");
  }
}

}  // namespace

TZipReader::~TZipReader() { Close(); }

void TZipReader::Close() {
  if (FArchive) zip_discard(FArchive);  // read-only: nothing to write back
  FArchive = nullptr;
}

::zip* TZipReader::Archive() const {
  if (!FArchive) throw EZipError("Er is geen backupbestand geopend.");
  return FArchive;
}

void TZipReader::SetFileName(const std::string& path) {
  Close();
  FFileName = path;
  int code = 0;
  FArchive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (FArchive) {
    if (FHasPassword) zip_set_default_password(FArchive, FPassword.c_str());
    return;
  }
  const std::string name = "\"" + path + "\"";
  switch (code) {
    case ZIP_ER_NOZIP:
      if (StartsLikeZip(path))
        throw EZipFormatError("Het backupbestand " + name +
                              " is onvolledig of beschadigd: het einde van het ZIP-archief "
                              "ontbreekt.");
      throw EZipFormatError("Het bestand " + name + " is geen ZIP-archief.");
    case ZIP_ER_INCONS:
      throw EZipFormatError("Het backupbestand " + name + " is beschadigd (" +
                            ZipErrorText(code) + ").");
    case ZIP_ER_NOENT:
      throw EZipError("Het backupbestand " + name + " bestaat niet.");
    default:
      throw EZipError("Het backupbestand " + name + " kan niet worden geopend: " +
                      ZipErrorText(code) + ".");
  }
}

void TZipReader::SetPassword(const std::string& passwordBytes) {
  FPassword = passwordBytes;
  FHasPassword = true;
  if (FArchive) zip_set_default_password(FArchive, FPassword.c_str());
}

std::int64_t TZipReader::Count() const { return zip_get_num_entries(Archive(), 0); }

ZipEntryInfo TZipReader::Entry(std::int64_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (index < 0 || zip_stat_index(Archive(), static_cast<zip_uint64_t>(index), 0, &st) != 0)
    throw EZipError("De backup heeft geen bestand met volgnummer " + std::to_string(index) + ".");
  ZipEntryInfo info;
  info.index = index;
  if (st.valid & ZIP_STAT_NAME) info.name = st.name;
  // Names without the UTF-8 flag are read as code page 437, which shows control characters as
  // symbols; the raw bytes keep them visible to whoever checks names.
  if (const char* raw = zip_get_name(Archive(), static_cast<zip_uint64_t>(index), ZIP_FL_ENC_RAW))
    info.rawName = raw;
  info.isDirectory = !info.name.empty() && info.name.back() == '/';
  if (st.valid & ZIP_STAT_SIZE) info.size = st.size;
  if (st.valid & ZIP_STAT_COMP_SIZE) info.compressedSize = st.comp_size;
  if (st.valid & ZIP_STAT_CRC) info.crc = st.crc;
  if (st.valid & ZIP_STAT_ENCRYPTION_METHOD) info.encrypted = st.encryption_method != ZIP_EM_NONE;
  if (st.valid & ZIP_STAT_MTIME) {
    info.modified = std::chrono::system_clock::from_time_t(st.mtime);
    info.hasModified = true;
  }
  return info;
}

std::int64_t TZipReader::Find(const std::string& name) const {
  return zip_name_locate(Archive(), name.c_str(), 0);
}

void TZipReader::Extract(std::int64_t index, const ZipSink& sink) {
  const ZipEntryInfo entry = Entry(index);
  bool abort = false;
  int lastPercent = 0;
  auto progress = [&](int percent) {
    if (!FProgress) return;
    FProgress(entry, percent, abort);
    if (abort) throw EAbort();
  };
  progress(0);

  std::unique_ptr<zip_file_t, FileCloser> file(
      zip_fopen_index(Archive(), static_cast<zip_uint64_t>(index), 0));
  if (!file) ThrowEntryError(entry, zip_error_code_zip(zip_get_error(Archive())));

  // One buffer per extraction: memory stays the same whatever the entry's size.
  std::vector<char> buffer(1 << 18);
  std::uint64_t done = 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  for (;;) {
    const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
    if (n < 0) ThrowEntryError(entry, zip_error_code_zip(zip_file_get_error(file.get())));
    if (n == 0) break;
    done += static_cast<std::uint64_t>(n);
    if (done > entry.size) ThrowEntryError(entry, ZIP_ER_INCONS);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(n));
    sink(buffer.data(), static_cast<std::size_t>(n));
    if (entry.size > 0) {
      const int percent = static_cast<int>(done * 100 / entry.size);
      if (percent != lastPercent && percent < 100) {
        lastPercent = percent;
        progress(percent);
      }
    }
  }
  if (done != entry.size) ThrowEntryError(entry, ZIP_ER_EOF);
  if (static_cast<std::uint32_t>(crc) != entry.crc) ThrowEntryError(entry, ZIP_ER_CRC);
  progress(100);
}

}  // namespace drak::zip
