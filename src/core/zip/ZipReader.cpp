// TZipReader over libzip: opening, listing and streaming extraction with our own CRC check.
#include "core/zip/ZipReader.h"

#include <libdeflate.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>

#include "core/zip/ZipEncryption.h"
#include "platform/LocalTime.h"

namespace drak::zip {

namespace {

// libzip's reason in Dutch; libzip's own (English) text only for codes a reader does not meet.
std::string ZipErrorText(int code) {
  switch (code) {
    case ZIP_ER_INCONS:
      return "de inhoudsopgave klopt niet met de rest van het archief";
    case ZIP_ER_NOENT:
      return "een verwijzing in de inhoudsopgave leidt naar gegevens die er niet zijn";
    case ZIP_ER_READ:
      return "het bestand kan niet worden gelezen";
    case ZIP_ER_SEEK:
      return "een plaats in het bestand kan niet worden bereikt";
    case ZIP_ER_OPEN:
      return "het bestand kan niet worden geopend";
    case ZIP_ER_MEMORY:
      return "er is niet genoeg geheugen";
    case ZIP_ER_EOF:
      return "onverwacht einde van de gegevens";
    case ZIP_ER_CRC:
      return "de controlesom klopt niet";
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
      return "de gecomprimeerde gegevens zijn onjuist";
    case ZIP_ER_COMPNOTSUPP:
      return "de compressiemethode wordt niet ondersteund";
    case ZIP_ER_ENCRNOTSUPP:
      return "de versleutelingsmethode wordt niet ondersteund";
    case ZIP_ER_MULTIDISK:
      return "het archief bestaat uit meer delen";
    case ZIP_ER_NOPASSWD:
      return "er is geen wachtwoord gegeven";
    case ZIP_ER_WRONGPASSWD:
      return "het wachtwoord is onjuist";
    default:
      break;
  }
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// True when the file begins with a local header signature: a ZIP archive whose end was lost.
bool StartsLikeZip(const std::string& path) {
  platform::File f;
  char sig[4] = {};
  std::size_t got = 0;
  return f.Open(path, platform::FileMode::Read) && f.ReadAt(sig, 4, 0, got) && got == 4 &&
         std::memcmp(sig, "PK\3\4", 4) == 0;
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
      throw EZipError("Het bestand " + name +
                      " kan niet uit de backup worden gelezen: " + ZipErrorText(code) + ".");
  }
}

}  // namespace

namespace {

std::uint32_t Le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
std::uint32_t Le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t Le64(const unsigned char* p) {
  return Le32(p) | (static_cast<std::uint64_t>(Le32(p + 4)) << 32);
}

// Reads exactly size bytes at offset; false at a read error or the end of the file.
bool ReadAt(platform::File& file, void* to, std::size_t size, std::uint64_t offset) {
  auto* p = static_cast<char*>(to);
  while (size > 0) {
    std::size_t got = 0;
    if (!file.ReadAt(p, size, static_cast<std::int64_t>(offset), got).Ok() || got == 0)
      return false;
    p += got;
    size -= got;
    offset += got;
  }
  return true;
}

// Code page 437, the names of writers that set no UTF-8 flag: 0x80 to 0xFF.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

bool IsUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80         ? 1
                          : (c >> 5) == 6  ? 2
                          : (c >> 4) == 14 ? 3
                          : (c >> 3) == 30 ? 4
                                           : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n;
  }
  return true;
}

// The name as UTF-8, as libzip shows it: flagged or valid UTF-8 as it is, else code page 437.
std::string NameOf(const std::string& raw, bool utf8Flag) {
  if (utf8Flag || IsUtf8(raw)) return raw;
  std::string out;
  for (const char ch : raw) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
      continue;
    }
    const char16_t u = kCp437High[c - 0x80];
    if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
  return out;
}

// The moment a DOS date and time (date in the upper half) names in local time, as every ZIP
// program reads it; fields out of range carry over.
bool MomentOfDos(std::uint32_t dos, FileTime& out) {
  const unsigned date = dos >> 16, time = dos & 0xFFFF;
  std::tm fields{};
  fields.tm_year = static_cast<int>(80 + (date >> 9));
  fields.tm_mon = static_cast<int>((date >> 5) & 15) - 1;
  fields.tm_mday = static_cast<int>(date & 31);
  fields.tm_hour = static_cast<int>(time >> 11);
  fields.tm_min = static_cast<int>((time >> 5) & 63);
  fields.tm_sec = static_cast<int>((time & 31) * 2);
  std::int64_t t = 0;
  if (!platform::MomentOfLocal(fields, t)) return false;
  out = FileTime(std::chrono::duration_cast<FileTime::duration>(std::chrono::seconds(t)));
  return true;
}

// The values of a ZIP64 extra field (id 1) that stand in for fields stored as all ones, in
// the order the format gives them. False when the field is missing or too short.
bool ReadZip64Extra(const unsigned char* x, std::size_t extraLen, bool wantSize, bool wantComp,
                    bool wantOffset, std::uint64_t& size, std::uint64_t& comp,
                    std::uint64_t& offset) {
  const unsigned char* end = x + extraLen;
  while (x + 4 <= end) {
    const std::uint32_t id = Le16(x), len = Le16(x + 2);
    if (x + 4 + len > end) return false;
    if (id == 0x0001) {
      std::size_t at = 4;
      for (auto [want, value] :
           {std::pair{wantSize, &size}, {wantComp, &comp}, {wantOffset, &offset}}) {
        if (!want) continue;
        if (at + 8 > 4 + len) return false;
        *value = Le64(x + at);
        at += 8;
      }
      return true;
    }
    x += 4 + len;
  }
  return !wantSize && !wantComp && !wantOffset;
}

constexpr std::uint16_t kFlagEncrypted = 1u << 0;
constexpr std::uint16_t kFlagStrongEncryption = 1u << 6;
constexpr std::uint16_t kFlagUtf8 = 1u << 11;

}  // namespace

std::shared_ptr<const TZipDirectory> TZipDirectory::Read(const std::string& path, bool withTimes) {
  platform::File fd;
  platform::EntryInfo info;
  if (!fd.Open(path, platform::FileMode::Read).Ok() || !fd.Query(info).Ok()) return nullptr;
  const std::int64_t fileSize = info.size;
  if (fileSize < 22) return nullptr;
  // The end record is within the last 64 KiB + 22 bytes (its comment is at most 65535 bytes).
  const std::uint64_t tailSize =
      std::min<std::uint64_t>(static_cast<std::uint64_t>(fileSize), 65557);
  const std::uint64_t tailStart = static_cast<std::uint64_t>(fileSize) - tailSize;
  std::vector<unsigned char> tail(tailSize);
  if (!ReadAt(fd, tail.data(), tail.size(), tailStart)) return nullptr;
  std::int64_t eocd = -1;
  for (std::int64_t i = static_cast<std::int64_t>(tailSize) - 22; i >= 0; --i)
    if (Le32(&tail[static_cast<std::size_t>(i)]) == 0x06054b50u) {
      eocd = i;
      break;
    }
  if (eocd < 0) return nullptr;
  const unsigned char* e = &tail[static_cast<std::size_t>(eocd)];
  std::uint64_t entries = Le16(e + 10), cdSize = Le32(e + 12), cdOffset = Le32(e + 16);
  std::uint64_t cdLimit = tailStart + static_cast<std::uint64_t>(eocd);  // the directory's end
  if (entries == 0xFFFF || cdSize == 0xFFFFFFFFu || cdOffset == 0xFFFFFFFFu) {
    // ZIP64: the locator is just before the end record and points at the ZIP64 end record.
    // Without one, the values are real (65,535 entries, say).
    const unsigned char* loc = eocd >= 20 ? e - 20 : nullptr;
    if (loc && Le32(loc) == 0x07064b50u) {
      unsigned char z[56];
      if (!ReadAt(fd, z, sizeof z, Le64(loc + 8)) || Le32(z) != 0x06064b50u) return nullptr;
      entries = Le64(z + 32);
      cdSize = Le64(z + 40);
      cdOffset = Le64(z + 48);
      cdLimit = Le64(loc + 8);
    }
  }
  if (cdOffset > cdLimit || cdSize > cdLimit - cdOffset || entries > cdSize / 46) return nullptr;
  // The directory is read through a window, so that the directory of many entries is not held
  // twice in memory, raw and parsed. Returns the bytes [pos, pos + n) of the directory; null
  // past its end or at a read error.
  std::vector<unsigned char> window;
  std::uint64_t windowStart = 0;
  auto bytesAt = [&](std::uint64_t pos, std::size_t n) -> const unsigned char* {
    if (pos > cdSize || n > cdSize - pos) return nullptr;
    if (pos < windowStart || pos + n > windowStart + window.size()) {
      window.resize(static_cast<std::size_t>(
          std::min<std::uint64_t>(std::max<std::size_t>(n, std::size_t{1} << 20), cdSize - pos)));
      windowStart = pos;
      if (!ReadAt(fd, window.data(), window.size(), cdOffset + pos)) {
        window.clear();
        return nullptr;
      }
    }
    return window.data() + (pos - windowStart);
  };
  auto directory = std::make_shared<TZipDirectory>();
  directory->FCentralOffset = cdOffset;
  std::vector<ZipEntryData>& list = directory->FEntries;
  list.reserve(entries);
  std::uint64_t pos = 0;
  for (std::uint64_t i = 0; i < entries; ++i) {
    const unsigned char* r = bytesAt(pos, 46);
    if (!r || Le32(r) != 0x02014b50u) return nullptr;
    const std::size_t nameLen = Le16(r + 28), extraLen = Le16(r + 30), commentLen = Le16(r + 32);
    r = bytesAt(pos, 46 + nameLen + extraLen + commentLen);  // may move the window
    if (!r) return nullptr;
    ZipEntryData d;
    ZipEntryInfo& item = d.info;
    item.index = static_cast<std::int64_t>(i);
    d.flags = static_cast<std::uint16_t>(Le16(r + 8));
    d.method = static_cast<std::uint16_t>(Le16(r + 10));
    item.rawName.assign(reinterpret_cast<const char*>(r + 46), nameLen);
    item.name = NameOf(item.rawName, d.flags & kFlagUtf8);
    item.isDirectory = !item.name.empty() && (item.name.back() == '/' || item.name.back() == '\\');
    item.crc = Le32(r + 16);
    item.compressedSize = Le32(r + 20);
    item.size = Le32(r + 24);
    d.headerOffset = Le32(r + 42);
    if (!ReadZip64Extra(r + 46 + nameLen, extraLen, item.size == 0xFFFFFFFFu,
                        item.compressedSize == 0xFFFFFFFFu, d.headerOffset == 0xFFFFFFFFu,
                        item.size, item.compressedSize, d.headerOffset))
      return nullptr;
    item.encrypted = d.flags & kFlagEncrypted;
    if (withTimes) item.hasModified = MomentOfDos(Le32(r + 12), item.modified);
    item.madeBy = r[5];
    item.externalAttributes = Le32(r + 38);
    constexpr std::uint32_t kTypeMask = 0170000, kLink = 0120000;
    item.isLink = (item.madeBy == ZIP_OPSYS_UNIX || item.madeBy == ZIP_OPSYS_OS_X) &&
                  ((item.externalAttributes >> 16) & kTypeMask) == kLink;
    d.direct = (d.method == ZIP_CM_STORE || d.method == ZIP_CM_DEFLATE) &&
               !(d.flags & kFlagStrongEncryption);
    d.deflated = d.method == ZIP_CM_DEFLATE;
    list.push_back(std::move(d));
    pos += 46 + nameLen + extraLen + commentLen;
  }
  return directory;
}

TZipReader::~TZipReader() { Close(); }

void TZipReader::Close() {
  FDecoder.reset();                     // it borrows the archive
  if (FArchive) zip_discard(FArchive);  // read-only: nothing to write back
  FArchive = nullptr;
  FDirectory.reset();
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
    FDirectory = TZipDirectory::Read(path);
    if (FDirectory &&
        static_cast<std::int64_t>(FDirectory->Entries().size()) != zip_get_num_entries(FArchive, 0))
      FDirectory.reset();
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
    case ZIP_ER_NOENT:
      // libzip also says so of a ZIP64 field the directory names but does not hold.
      if (platform::File f; !f.Open(path, platform::FileMode::Read))
        throw EZipError("Het backupbestand " + name + " bestaat niet.");
      [[fallthrough]];
    case ZIP_ER_INCONS:
      throw EZipFormatError("Het backupbestand " + name + " is beschadigd (" + ZipErrorText(code) +
                            ").");
    default:
      throw EZipError("Het backupbestand " + name +
                      " kan niet worden geopend: " + ZipErrorText(code) + ".");
  }
}

void TZipReader::SetPassword(const std::string& passwordBytes) {
  FPassword = passwordBytes;
  FHasPassword = true;
  FDecoder.reset();
  if (FArchive) zip_set_default_password(FArchive, FPassword.c_str());
}

std::int64_t TZipReader::Count() const { return zip_get_num_entries(Archive(), 0); }

namespace {

// The entry as libzip's stat of it describes it, with the time of our own reading of the
// directory: libzip's goes through the C library's mktime (with its global time-zone state and,
// in 32-bit builds, a time_t that ends in 2038).
ZipEntryInfo InfoOf(::zip* archive, std::int64_t index, const zip_stat_t& st,
                    const TZipDirectory* directory) {
  ZipEntryInfo info;
  info.index = index;
  if (st.valid & ZIP_STAT_NAME) info.name = st.name;
  // Names without the UTF-8 flag are read as code page 437, which shows control characters as
  // symbols; the raw bytes keep them visible to whoever checks names.
  if (const char* raw = zip_get_name(archive, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_RAW))
    info.rawName = raw;
  // Writers on Windows may end a folder's name in a backslash instead.
  info.isDirectory = !info.name.empty() && (info.name.back() == '/' || info.name.back() == '\\');
  if (st.valid & ZIP_STAT_SIZE) info.size = st.size;
  if (st.valid & ZIP_STAT_COMP_SIZE) info.compressedSize = st.comp_size;
  if (st.valid & ZIP_STAT_CRC) info.crc = st.crc;
  if (st.valid & ZIP_STAT_ENCRYPTION_METHOD) info.encrypted = st.encryption_method != ZIP_EM_NONE;
  if (directory) {
    const ZipEntryInfo& ours = directory->Entries()[static_cast<std::size_t>(index)].info;
    // libzip shows a NUL inside a name as a blank; our own reading keeps the byte.
    info.rawName = ours.rawName;
    info.modified = ours.modified;
    info.hasModified = ours.hasModified;
  } else if (st.valid & ZIP_STAT_MTIME) {
    info.modified = std::chrono::system_clock::from_time_t(st.mtime);
    info.hasModified = true;
  }
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, &opsys,
                                       &attributes) == 0) {
    info.madeBy = opsys;
    info.externalAttributes = attributes;
    // Unix writers (and macOS ones, which say so) keep st_mode in the upper 16 bits.
    constexpr std::uint32_t kTypeMask = 0170000, kLink = 0120000;
    info.isLink = (opsys == ZIP_OPSYS_UNIX || opsys == ZIP_OPSYS_OS_X) &&
                  ((attributes >> 16) & kTypeMask) == kLink;
  }
  return info;
}

// libzip's stat of the entry; throws for an index it does not know.
zip_stat_t StatOf(::zip* archive, std::int64_t index) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (index < 0 || zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &st) != 0)
    throw EZipError("De backup heeft geen bestand met volgnummer " + std::to_string(index) + ".");
  return st;
}

}  // namespace

ZipEntryInfo TZipReader::Entry(std::int64_t index) const {
  return InfoOf(Archive(), index, StatOf(Archive(), index), FDirectory.get());
}

std::int64_t TZipReader::Find(const std::string& name) const {
  return zip_name_locate(Archive(), name.c_str(), 0);
}

TZipEntryDecoder::TZipEntryDecoder(std::string path, std::string password, bool hasPassword,
                                   ::zip* archive)
    : FPath(std::move(path)),
      FPassword(std::move(password)),
      FHasPassword(hasPassword),
      FArchive(archive) {}

TZipEntryDecoder::~TZipEntryDecoder() {
  if (FOwnsArchive && FArchive) zip_discard(FArchive);
  if (auto* zs = static_cast<z_stream*>(FInflater)) {
    inflateEnd(zs);
    delete zs;
  }
  libdeflate_free_decompressor(static_cast<libdeflate_decompressor*>(FOneCall));
}

::zip* TZipEntryDecoder::Archive() {
  if (!FArchive) {
    int code = 0;
    FArchive = zip_open(FPath.c_str(), ZIP_RDONLY, &code);
    if (!FArchive)
      throw EZipError("Het backupbestand \"" + FPath +
                      "\" kan niet worden geopend: " + ZipErrorText(code) + ".");
    FOwnsArchive = true;
    if (FHasPassword) zip_set_default_password(FArchive, FPassword.c_str());
  }
  return FArchive;
}

ZipEntryData TZipReader::EntryData(std::int64_t index) const {
  ZipEntryData data;
  const zip_stat_t st = StatOf(Archive(), index);
  data.info = InfoOf(Archive(), index, st, FDirectory.get());
  if (!FDirectory) return data;
  const ZipEntryData& ours = FDirectory->Entries()[static_cast<std::size_t>(index)];
  // libzip must know the method as we read it, and take the entry as one it can decrypt.
  const bool known = (st.valid & ZIP_STAT_COMP_METHOD) && (st.valid & ZIP_STAT_ENCRYPTION_METHOD) &&
                     (st.valid & ZIP_STAT_COMP_SIZE) && st.comp_method == ours.method &&
                     st.comp_size == ours.info.compressedSize;
  data.direct = known && ours.direct &&
                (st.encryption_method == ZIP_EM_NONE || st.encryption_method == ZIP_EM_TRAD_PKWARE);
  data.headerOffset = ours.headerOffset;
  data.deflated = ours.deflated;
  data.method = ours.method;
  data.flags = ours.flags;
  return data;
}

std::unique_ptr<TZipEntryDecoder> TZipEntryDecoder::Open(const std::string& path,
                                                         const std::string& passwordBytes) {
  auto decoder =
      std::unique_ptr<TZipEntryDecoder>(new TZipEntryDecoder(path, passwordBytes, true, nullptr));
  const platform::Status opened = decoder->FFile.Open(path, platform::FileMode::Read);
  if (!opened.Ok())
    throw EZipError("Het backupbestand \"" + path +
                    "\" kan niet worden geopend: " + DescribeErrno(opened.Code()) + ".");
  return decoder;
}

std::unique_ptr<TZipEntryDecoder> TZipReader::NewDecoder() const {
  Archive();  // an archive must be open
  auto decoder = std::unique_ptr<TZipEntryDecoder>(
      new TZipEntryDecoder(FFileName, FPassword, FHasPassword, nullptr));
  const platform::Status opened = decoder->FFile.Open(FFileName, platform::FileMode::Read);
  if (!opened.Ok())
    throw EZipError("Het backupbestand \"" + FFileName +
                    "\" kan niet worden geopend: " + DescribeErrno(opened.Code()) + ".");
  return decoder;
}

void TZipReader::Extract(std::int64_t index, const ZipSink& sink) {
  const ZipEntryData data = EntryData(index);
  if (!FDecoder) {
    // The reader's own decoder uses the reader's archive for what libzip must decode.
    FDecoder = NewDecoder();
    FDecoder->FArchive = FArchive;
  }
  bool abort = false;
  FDecoder->Extract(data, sink, [&](int percent) {
    if (!FProgress) return;
    FProgress(data.info, percent, abort);
    if (abort) throw EAbort();
  });
}

void TZipEntryDecoder::Extract(const ZipEntryData& data, const ZipSink& sink,
                               const std::function<void(int)>& progress) {
  const ZipEntryInfo& entry = data.info;
  int lastPercent = 0;
  std::uint64_t done = 0;
  std::uint32_t crc = 0;
  bool crcChecked = false;
  // Every byte of content passes here: counted, checked and handed on.
  auto deliver = [&](const char* bytes, std::size_t n) {
    if (n == 0) return;
    done += n;
    if (done > entry.size) ThrowEntryError(entry, ZIP_ER_INCONS);
    if (!crcChecked) crc = static_cast<std::uint32_t>(libdeflate_crc32(crc, bytes, n));
    sink(bytes, n);
    if (entry.size > 0 && progress) {
      const int percent = static_cast<int>(done * 100 / entry.size);
      if (percent != lastPercent && percent < 100) {
        lastPercent = percent;
        progress(percent);
      }
    }
  };
  if (progress) progress(0);
  if (data.direct)
    ExtractDirect(data, deliver, crcChecked);
  else
    ExtractThroughLibzip(data, deliver);
  if (done != entry.size) ThrowEntryError(entry, ZIP_ER_EOF);
  if (!crcChecked && crc != entry.crc) ThrowEntryError(entry, ZIP_ER_CRC);
  if (progress) progress(100);
}

// Fixed buffers: memory stays the same whatever the entry's size.
constexpr std::size_t kChunk = 1 << 16;
// A deflated entry of at most this many bytes is decoded in one call (libdeflate, about twice
// as fast as zlib's inflate) when its data is at most kOneCallRawLimit bytes; the rest is
// inflated by zlib in chunks.
constexpr std::uint64_t kOneCallLimit = 1 << 20;
constexpr std::uint64_t kOneCallRawLimit = kOneCallLimit + kOneCallLimit / 8;

void TZipEntryDecoder::ExtractThroughLibzip(
    const ZipEntryData& data, const std::function<void(const char*, std::size_t)>& deliver) {
  // Other methods (AES, bzip2, ...): libzip decrypts and decompresses.
  const ZipEntryInfo& entry = data.info;
  ::zip* archive = Archive();
  if (FRawBuffer.size() != kChunk) FRawBuffer.resize(kChunk);
  zip_stat_t st;
  zip_stat_init(&st);
  zip_stat_index(archive, static_cast<zip_uint64_t>(entry.index), 0, &st);
  std::unique_ptr<zip_file_t, FileCloser> file(
      zip_fopen_index(archive, static_cast<zip_uint64_t>(entry.index), 0));
  if (!file) ThrowEntryError(entry, zip_error_code_zip(zip_get_error(archive)));
  const bool aes =
      (st.valid & ZIP_STAT_ENCRYPTION_METHOD) &&
      (st.encryption_method == ZIP_EM_AES_128 || st.encryption_method == ZIP_EM_AES_192 ||
       st.encryption_method == ZIP_EM_AES_256);
  for (;;) {
    const zip_int64_t n = zip_fread(file.get(), FRawBuffer.data(), FRawBuffer.size());
    if (n < 0) {
      const int code = zip_error_code_zip(zip_file_get_error(file.get()));
      // WinZip AES entries of the AE-2 kind store no CRC, and libzip 1.7.3 still checks
      // one, so it reports every such entry as damaged: say what it really is.
      ThrowEntryError(entry,
                      aes && entry.crc == 0 && code == ZIP_ER_CRC ? ZIP_ER_ENCRNOTSUPP : code);
    }
    if (n == 0) break;
    deliver(FRawBuffer.data(), static_cast<std::size_t>(n));
  }
}

void TZipEntryDecoder::ExtractDirect(const ZipEntryData& data,
                                     const std::function<void(const char*, std::size_t)>& deliver,
                                     bool& crcChecked) {
  // Stored and deflated entries, plain or with traditional encryption, are decrypted and
  // inflated here from the raw data: libzip 1.7.3 decrypts one byte per zlib call, which made a
  // restore twice as slow as unzip, and one libzip archive cannot be read by several threads.
  const ZipEntryInfo& entry = data.info;
  unsigned char local[30];
  if (!ReadAt(FFile, local, sizeof local, data.headerOffset) || Le32(local) != 0x04034b50u)
    ThrowEntryError(entry, ZIP_ER_INCONS);
  std::uint64_t position = data.headerOffset + 30 + Le16(local + 26) + Le16(local + 28);
  std::uint64_t rawLeft = entry.compressedSize;
  // The same bytes, already decrypted, when DecryptAhead read them from the same place.
  const unsigned char* ahead = nullptr;
  const std::uint64_t dataOffset = position;
  if (entry.encrypted)
    for (TAhead& a : FAhead)
      if (!a.taken && a.headerOffset == data.headerOffset && a.dataOffset == position &&
          a.size == entry.compressedSize) {
        a.taken = true;
        ahead = FAheadBytes.data() + a.at;
        break;
      }
  // Reads raw bytes, never past the entry's compressed size.
  auto readRaw = [&](char* to, std::size_t want) -> std::size_t {
    want = static_cast<std::size_t>(std::min<std::uint64_t>(want, rawLeft));
    std::size_t got = 0;
    if (ahead && want > 0) {
      std::memcpy(to, ahead + (position - dataOffset), want);
      got = want;
      position += want;
    }
    while (got < want) {
      std::size_t n = 0;
      if (!FFile.ReadAt(to + got, want - got, static_cast<std::int64_t>(position), n).Ok())
        ThrowEntryError(entry, ZIP_ER_READ);
      if (n == 0) break;
      got += n;
      position += n;
    }
    rawLeft -= got;
    return got;
  };

  // Without a decrypter when the bytes come decrypted.
  std::unique_ptr<TPkwareDecrypter> decrypter;
  if (entry.encrypted) {
    if (!FHasPassword) ThrowEntryError(entry, ZIP_ER_NOPASSWD);
    if (!ahead) decrypter = std::make_unique<TPkwareDecrypter>(FPassword);
    unsigned char header[12];
    if (readRaw(reinterpret_cast<char*>(header), sizeof header) != sizeof header)
      ThrowEntryError(entry, ZIP_ER_EOF);
    if (decrypter) decrypter->Decrypt(header, sizeof header);
    // Writers check either the CRC's high byte or, with a data descriptor, the high byte of
    // the DOS time in the local header, as stored (never a converted time: a stored time that
    // falls into this computer's summer-time gap would not come back). Accept both, as libzip
    // and 7-Zip do; the CRC of the content is checked in full at the end anyway.
    if (header[11] != static_cast<unsigned char>(entry.crc >> 24) && header[11] != local[11])
      ThrowEntryError(entry, ZIP_ER_WRONGPASSWD);
  }

  // A small entry in one call, whole into a buffer of its size. Only content found complete,
  // of the right size and CRC, is delivered; anything else goes the way of zlib below from the
  // start of the data, as if this had not been tried, and ends with the error it gives there.
  // (libdeflate takes a few malformed code tables that zlib refuses and no writer makes; its
  // output must still give the size and CRC of the directory.)
  if (data.deflated && entry.size > 0 && entry.size <= kOneCallLimit &&
      rawLeft <= kOneCallRawLimit) {
    auto* d = static_cast<libdeflate_decompressor*>(FOneCall);
    if (!d) FOneCall = d = libdeflate_alloc_decompressor();
    const auto rawSize = static_cast<std::size_t>(rawLeft);
    const auto size = static_cast<std::size_t>(entry.size);
    FWholeRaw.resize(rawSize);
    FWholeOut.resize(size);
    std::size_t out = 0;
    bool whole =
        d &&
        (ahead ? (std::memcpy(FWholeRaw.data(), ahead + (position - dataOffset), rawSize), true)
               : ReadAt(FFile, FWholeRaw.data(), rawSize, position));
    if (whole && decrypter) TPkwareDecrypter(*decrypter).Decrypt(FWholeRaw.data(), rawSize);
    whole = whole &&
            libdeflate_deflate_decompress_ex(d, FWholeRaw.data(), rawSize, FWholeOut.data(), size,
                                             nullptr, &out) == LIBDEFLATE_SUCCESS &&
            out == size && libdeflate_crc32(0, FWholeOut.data(), size) == entry.crc;
    if (whole) {
      crcChecked = true;
      for (std::size_t at = 0; at < size; at += kChunk)
        deliver(reinterpret_cast<const char*>(FWholeOut.data()) + at, std::min(kChunk, size - at));
      return;
    }
  }

  if (FRawBuffer.size() != kChunk) FRawBuffer.resize(kChunk);
  std::vector<char>& buffer = FRawBuffer;
  z_stream* zs = nullptr;
  if (data.deflated) {
    if (!FInflater) {
      auto fresh = std::make_unique<z_stream>();
      *fresh = z_stream{};
      if (inflateInit2(fresh.get(), -MAX_WBITS) != Z_OK) ThrowEntryError(entry, ZIP_ER_ZLIB);
      FInflater = fresh.release();
    } else if (inflateReset(static_cast<z_stream*>(FInflater)) != Z_OK) {
      ThrowEntryError(entry, ZIP_ER_ZLIB);
    }
    zs = static_cast<z_stream*>(FInflater);
    if (FOutBuffer.size() != kChunk) FOutBuffer.resize(kChunk);
  }
  std::vector<char>& out = FOutBuffer;
  bool streamEnd = false;
  while (rawLeft > 0 && !streamEnd) {
    const std::size_t n = readRaw(buffer.data(), buffer.size());
    if (n == 0) break;
    if (decrypter) decrypter->Decrypt(reinterpret_cast<unsigned char*>(buffer.data()), n);
    if (!zs) {
      deliver(buffer.data(), n);
      continue;
    }
    zs->next_in = reinterpret_cast<Bytef*>(buffer.data());
    zs->avail_in = static_cast<uInt>(n);
    while (zs->avail_in > 0 && !streamEnd) {
      zs->next_out = reinterpret_cast<Bytef*>(out.data());
      zs->avail_out = static_cast<uInt>(out.size());
      const int rc = inflate(zs, Z_NO_FLUSH);
      if (rc == Z_STREAM_END)
        streamEnd = true;
      else if (rc != Z_OK && rc != Z_BUF_ERROR)
        ThrowEntryError(entry, ZIP_ER_COMPRESSED_DATA);
      deliver(out.data(), out.size() - zs->avail_out);
      if (rc == Z_BUF_ERROR && zs->avail_out != 0) break;  // needs more input
    }
  }
  // The deflate stream may still hold output after its last input byte.
  while (zs && !streamEnd) {
    zs->next_out = reinterpret_cast<Bytef*>(out.data());
    zs->avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(zs, Z_FINISH);
    deliver(out.data(), out.size() - zs->avail_out);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && !(rc == Z_BUF_ERROR && zs->avail_out == 0))
      ThrowEntryError(entry, rc == Z_BUF_ERROR ? ZIP_ER_EOF : ZIP_ER_COMPRESSED_DATA);
  }
}

bool TZipEntryDecoder::ReadParts(
    const ZipEntryData& data, const std::vector<TZipBlockLength>& blocks,
    const std::function<bool(std::size_t, std::vector<unsigned char>&&)>& take) {
  const ZipEntryInfo& entry = data.info;
  if (!data.direct || !data.deflated || (entry.encrypted && !FHasPassword)) return false;
  std::uint64_t total = entry.encrypted ? kEncryptionHeaderSize : 0;
  for (const TZipBlockLength& b : blocks) total += b.compressed;
  unsigned char local[30];
  if (blocks.empty() || total != entry.compressedSize ||
      !ReadAt(FFile, local, sizeof local, data.headerOffset) || Le32(local) != 0x04034b50u)
    return false;
  std::uint64_t position = data.headerOffset + 30 + Le16(local + 26) + Le16(local + 28);
  if (entry.encrypted) {
    TPkwareDecrypter decrypter(FPassword);
    unsigned char header[kEncryptionHeaderSize];
    if (!ReadAt(FFile, header, sizeof header, position)) return false;
    decrypter.Decrypt(header, sizeof header);
    if (header[11] != static_cast<unsigned char>(entry.crc >> 24) && header[11] != local[11])
      return false;
    // The first part decrypts from the state the header leaves, as in Extract.
    if (decrypter.Keys() != blocks[0].keys) return false;
    position += sizeof header;
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    std::vector<unsigned char> part;
    part.reserve(blocks[i].compressed + std::size_t{2});
    part.resize(blocks[i].compressed);
    if (!ReadAt(FFile, part.data(), part.size(), position)) return false;
    position += part.size();
    if (!take(i, std::move(part))) return false;
  }
  return true;
}

bool TZipEntryDecoder::CanDecryptAhead(const ZipEntryData& entry) {
  return entry.direct && entry.info.encrypted && entry.info.compressedSize <= kAheadLimit;
}

std::size_t TZipEntryDecoder::AheadCount(
    std::size_t available, std::uint64_t bytes,
    const std::function<const ZipEntryData*(std::size_t)>& entry) {
  if (available == 0) return 0;
  const ZipEntryData* first = entry(0);
  if (!first || !CanDecryptAhead(*first) || first->info.compressedSize > bytes) return 1;
  std::uint64_t taken = first->info.compressedSize;
  std::size_t count = 1;
  for (; count < std::min(available, kAheadEntries); ++count) {
    const ZipEntryData* e = entry(count);
    if (!e || !CanDecryptAhead(*e) || (taken += e->info.compressedSize) > bytes) break;
  }
  return count;
}

void TZipEntryDecoder::DecryptAhead(const ZipEntryData* const* entries, std::size_t count) {
  FAhead.assign(count, TAhead{});
  // Where each entry's data is, from its local header; then all of them into one buffer.
  std::size_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const ZipEntryData& data = *entries[i];
    TAhead& a = FAhead[i];
    unsigned char local[30];
    if (!FHasPassword || !CanDecryptAhead(data) ||
        !ReadAt(FFile, local, sizeof local, data.headerOffset) || Le32(local) != 0x04034b50u)
      continue;
    a.headerOffset = data.headerOffset;
    a.dataOffset = data.headerOffset + 30 + Le16(local + 26) + Le16(local + 28);
    a.at = total;
    a.size = static_cast<std::size_t>(data.info.compressedSize);
    a.taken = false;
    total += a.size;
  }
  FAheadBytes.resize(total);
  std::vector<TPkwareDecrypter> decrypters(count, TPkwareDecrypter(FPassword));
  std::vector<TDecryptJob> jobs;
  jobs.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    TAhead& a = FAhead[i];
    if (a.taken) continue;
    unsigned char* bytes = FAheadBytes.data() + a.at;
    if (!ReadAt(FFile, bytes, a.size, a.dataOffset)) {
      a.taken = true;
      continue;
    }
    jobs.push_back({&decrypters[i], bytes, a.size});
  }
  DecryptTogether(jobs.data(), jobs.size());
}

void DecryptParts(TPartToDecrypt* parts, std::size_t count) {
  std::vector<TPkwareDecrypter> decrypters;
  decrypters.reserve(count);
  std::vector<TDecryptJob> jobs;
  jobs.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    decrypters.emplace_back(parts[i].blocks->at(parts[i].block).keys);
    jobs.push_back({&decrypters.back(), parts[i].part->data(), parts[i].part->size()});
  }
  DecryptTogether(jobs.data(), jobs.size());
  for (std::size_t i = 0; i < count; ++i) {
    const std::vector<TZipBlockLength>& blocks = *parts[i].blocks;
    const std::size_t block = parts[i].block;
    parts[i].linked = block + 1 == blocks.size() || decrypters[i].Keys() == blocks[block + 1].keys;
  }
}

bool DecryptPart(std::vector<unsigned char>& part, const std::vector<TZipBlockLength>& blocks,
                 std::size_t block) {
  TPartToDecrypt one{&part, &blocks, block};
  DecryptParts(&one, 1);
  return one.linked;
}

TDeflatePartDecoder::TDeflatePartDecoder() : FDecompressor(libdeflate_alloc_decompressor()) {}

TDeflatePartDecoder::~TDeflatePartDecoder() {
  libdeflate_free_decompressor(static_cast<libdeflate_decompressor*>(FDecompressor));
}

bool TDeflatePartDecoder::Decode(std::vector<unsigned char>& part, bool last, std::size_t size,
                                 std::uint32_t& crc) {
  auto* d = static_cast<libdeflate_decompressor*>(FDecompressor);
  if (!d) return false;
  // A final block with fixed codes that holds nothing but its end code: ten bits.
  if (!last) part.insert(part.end(), {0x03, 0x00});
  FOut.resize(size);
  std::size_t in = 0, out = 0;
  if (libdeflate_deflate_decompress_ex(d, part.data(), part.size(), FOut.data(), size, &in, &out) !=
          LIBDEFLATE_SUCCESS ||
      in != part.size() || out != size)
    return false;
  crc = static_cast<std::uint32_t>(libdeflate_crc32(0, FOut.data(), size));
  return true;
}

namespace {

[[noreturn]] void ThrowLocalHeaderError(const ZipEntryInfo& entry, const std::string& reason) {
  throw EZipDataError("Het bestand \"" + entry.name + "\" in de backup is beschadigd (" + reason +
                      ").");
}

}  // namespace

void TZipEntryDecoder::CheckLocalHeader(const ZipEntryData& data, std::uint64_t end) {
  const ZipEntryInfo& entry = data.info;
  unsigned char local[30];
  if (end < data.headerOffset || end - data.headerOffset < sizeof local ||
      !ReadAt(FFile, local, sizeof local, data.headerOffset) || Le32(local) != 0x04034b50u)
    ThrowLocalHeaderError(entry, "de lokale kop ontbreekt");
  const std::size_t nameLen = Le16(local + 26), extraLen = Le16(local + 28);
  const std::uint64_t dataStart = data.headerOffset + 30 + nameLen + extraLen;
  if (dataStart > end) ThrowLocalHeaderError(entry, "de lokale kop is te lang");
  std::vector<unsigned char> rest(nameLen + extraLen);
  if (!ReadAt(FFile, rest.data(), rest.size(), data.headerOffset + 30))
    ThrowLocalHeaderError(entry, "de lokale kop is onvolledig");
  if (nameLen != entry.rawName.size() ||
      std::memcmp(rest.data(), entry.rawName.data(), nameLen) != 0)
    ThrowLocalHeaderError(entry, "de naam in de lokale kop wijkt af van de inhoudsopgave");
  if (Le16(local + 8) != data.method)
    ThrowLocalHeaderError(entry, "de compressiemethode in de lokale kop wijkt af");
  if (Le16(local + 6) != data.flags)
    ThrowLocalHeaderError(entry, "de vlaggen in de lokale kop wijken af");

  std::uint64_t comp = Le32(local + 18), size = Le32(local + 22);
  const std::uint32_t crc = Le32(local + 14);
  // A ZIP64 extra field in the local header stands in for both sizes when they are all ones,
  // and makes the sizes of a data descriptor eight bytes each.
  bool zip64 = false;
  for (const unsigned char *x = rest.data() + nameLen, *xEnd = x + extraLen; x + 4 <= xEnd;) {
    const std::uint32_t id = Le16(x), len = Le16(x + 2);
    if (x + 4 + len > xEnd) ThrowLocalHeaderError(entry, "de lokale kop is onjuist opgebouwd");
    if (id == 0x0001) zip64 = true;
    x += 4 + len;
  }
  if (zip64) {
    std::uint64_t unusedOffset = 0;
    if (!ReadZip64Extra(rest.data() + nameLen, extraLen, size == 0xFFFFFFFFu, comp == 0xFFFFFFFFu,
                        false, size, comp, unusedOffset))
      ThrowLocalHeaderError(entry, "de lokale kop is onjuist opgebouwd");
  }
  const bool descriptor = data.flags & (1u << 3);
  // With a data descriptor the header may say 0 where the values follow the data.
  auto agrees = [&](std::uint64_t value, std::uint64_t central) {
    return value == central || (descriptor && value == 0);
  };
  if (!agrees(crc, entry.crc)) ThrowLocalHeaderError(entry, "de CRC in de lokale kop wijkt af");
  if (!agrees(comp, entry.compressedSize) || !agrees(size, entry.size))
    ThrowLocalHeaderError(entry, "de grootte in de lokale kop wijkt af");

  const std::uint64_t dataEnd = dataStart + entry.compressedSize;
  if (dataEnd < dataStart || dataEnd > end)
    ThrowLocalHeaderError(entry, "de gegevens lopen door in het volgende bestand");
  if (!descriptor) {
    if (dataEnd != end) ThrowLocalHeaderError(entry, "er staan onbekende gegevens na het bestand");
    return;
  }
  // The descriptor: an optional signature, the CRC and both sizes (eight bytes each with
  // ZIP64). It must fill exactly the room up to the next header.
  const std::size_t sizeBytes = zip64 ? 8 : 4;
  const std::uint64_t room = end - dataEnd;
  unsigned char d[24] = {};
  const std::size_t plain = 4 + 2 * sizeBytes;
  if (room != plain && room != plain + 4)
    ThrowLocalHeaderError(entry, "de gegevensbeschrijving na het bestand ontbreekt of is onjuist");
  if (!ReadAt(FFile, d, static_cast<std::size_t>(room), dataEnd))
    ThrowLocalHeaderError(entry, "de gegevensbeschrijving na het bestand is onvolledig");
  const unsigned char* p = d;
  if (room == plain + 4) {
    if (Le32(d) != 0x08074b50u)
      ThrowLocalHeaderError(entry, "de gegevensbeschrijving na het bestand is onjuist");
    p += 4;
  }
  auto field = [&](const unsigned char* at) { return sizeBytes == 8 ? Le64(at) : Le32(at); };
  if (Le32(p) != entry.crc)
    ThrowLocalHeaderError(entry, "de CRC in de gegevensbeschrijving wijkt af");
  if (field(p + 4) != entry.compressedSize || field(p + 4 + sizeBytes) != entry.size)
    ThrowLocalHeaderError(entry, "de grootte in de gegevensbeschrijving wijkt af");
}

}  // namespace drak::zip
