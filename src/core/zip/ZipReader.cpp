// TZipReader over libzip: opening, listing and streaming extraction with our own CRC check.
#include "core/zip/ZipReader.h"

#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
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

// The local header offsets of the central directory's records, in its order (which is
// libzip's index order). Empty when the directory cannot be read or does not hold `count`
// records; the caller then leaves every entry to libzip.
std::vector<std::uint64_t> ReadHeaderOffsets(const std::string& path, std::int64_t count) {
  std::vector<std::uint64_t> offsets;
  platform::File fd;
  platform::EntryInfo info;
  if (!fd.Open(path, platform::FileMode::Read).Ok() || !fd.Query(info).Ok()) return offsets;
  const std::int64_t fileSize = info.size;
  if (fileSize < 22) return offsets;
  // The end record is within the last 64 KiB + 22 bytes (its comment is at most 65535 bytes).
  const std::uint64_t tailSize =
      std::min<std::uint64_t>(static_cast<std::uint64_t>(fileSize), 65557);
  const std::uint64_t tailStart = static_cast<std::uint64_t>(fileSize) - tailSize;
  std::vector<unsigned char> tail(tailSize);
  if (!ReadAt(fd, tail.data(), tail.size(), tailStart)) return offsets;
  std::int64_t eocd = -1;
  for (std::int64_t i = static_cast<std::int64_t>(tailSize) - 22; i >= 0; --i)
    if (Le32(&tail[static_cast<std::size_t>(i)]) == 0x06054b50u) {
      eocd = i;
      break;
    }
  if (eocd < 0) return offsets;
  const unsigned char* e = &tail[static_cast<std::size_t>(eocd)];
  std::uint64_t entries = Le16(e + 10), cdSize = Le32(e + 12), cdOffset = Le32(e + 16);
  if (entries == 0xFFFF || cdSize == 0xFFFFFFFFu || cdOffset == 0xFFFFFFFFu) {
    // ZIP64: the locator is just before the end record and points at the ZIP64 end record.
    // Without one, the values are real (65,535 entries, say).
    const unsigned char* loc = eocd >= 20 ? e - 20 : nullptr;
    if (loc && Le32(loc) == 0x07064b50u) {
      unsigned char z[56];
      if (!ReadAt(fd, z, sizeof z, Le64(loc + 8)) || Le32(z) != 0x06064b50u) return offsets;
      entries = Le64(z + 32);
      cdSize = Le64(z + 40);
      cdOffset = Le64(z + 48);
    }
  }
  if (static_cast<std::int64_t>(entries) != count || cdSize > static_cast<std::uint64_t>(fileSize))
    return offsets;
  std::vector<unsigned char> cd(cdSize);
  if (!ReadAt(fd, cd.data(), cd.size(), cdOffset)) return offsets;
  offsets.reserve(entries);
  std::size_t pos = 0;
  for (std::uint64_t i = 0; i < entries; ++i) {
    if (pos + 46 > cd.size() || Le32(&cd[pos]) != 0x02014b50u) return {};
    const unsigned char* r = &cd[pos];
    const std::size_t nameLen = Le16(r + 28), extraLen = Le16(r + 30), commentLen = Le16(r + 32);
    if (pos + 46 + nameLen + extraLen + commentLen > cd.size()) return {};
    std::uint64_t offset = Le32(r + 42);
    if (offset == 0xFFFFFFFFu) {
      // The ZIP64 extra field holds, in this order, those of the sizes and the offset whose
      // 32-bit field is all ones.
      const unsigned char* x = r + 46 + nameLen;
      const unsigned char* end = x + extraLen;
      bool found = false;
      while (x + 4 <= end) {
        const std::uint32_t id = Le16(x), len = Le16(x + 2);
        if (x + 4 + len > end) break;
        if (id == 0x0001) {
          std::size_t at = 4;
          if (Le32(r + 24) == 0xFFFFFFFFu) at += 8;
          if (Le32(r + 20) == 0xFFFFFFFFu) at += 8;
          if (at + 8 <= 4 + len) {
            offset = Le64(x + at);
            found = true;
          }
          break;
        }
        x += 4 + len;
      }
      if (!found) return {};
    }
    offsets.push_back(offset);
    pos += 46 + nameLen + extraLen + commentLen;
  }
  return offsets;
}

}  // namespace

TZipReader::~TZipReader() { Close(); }

void TZipReader::Close() {
  FDecoder.reset();                     // it borrows the archive
  if (FArchive) zip_discard(FArchive);  // read-only: nothing to write back
  FArchive = nullptr;
  FHeaderOffsets.clear();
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
    FHeaderOffsets = ReadHeaderOffsets(path, zip_get_num_entries(FArchive, 0));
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
      throw EZipFormatError("Het backupbestand " + name + " is beschadigd (" + ZipErrorText(code) +
                            ").");
    case ZIP_ER_NOENT:
      throw EZipError("Het backupbestand " + name + " bestaat niet.");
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

// The entry as libzip's stat of it describes it.
ZipEntryInfo InfoOf(::zip* archive, std::int64_t index, const zip_stat_t& st) {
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
  if (st.valid & ZIP_STAT_MTIME) {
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
  return InfoOf(Archive(), index, StatOf(Archive(), index));
}

std::int64_t TZipReader::Find(const std::string& name) const {
  return zip_name_locate(Archive(), name.c_str(), 0);
}

namespace {

// The traditional PKWARE stream cipher of the application note, with zlib's CRC table.
class PkwareDecrypter {
 public:
  explicit PkwareDecrypter(const std::string& password) : FTable(get_crc_table()) {
    for (unsigned char c : password) Update(c);
  }
  void Decrypt(unsigned char* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t t = (FKey2 | 2) & 0xFFFF;
      const unsigned char plain = data[i] ^ static_cast<unsigned char>((t * (t ^ 1)) >> 8);
      data[i] = plain;
      Update(plain);
    }
  }

 private:
  std::uint32_t Crc(std::uint32_t crc, unsigned char b) const {
    return static_cast<std::uint32_t>(FTable[(crc ^ b) & 0xFF]) ^ (crc >> 8);
  }
  void Update(unsigned char c) {
    FKey0 = Crc(FKey0, c);
    FKey1 = (FKey1 + (FKey0 & 0xFF)) * 134775813u + 1;
    FKey2 = Crc(FKey2, static_cast<unsigned char>(FKey1 >> 24));
  }
  const z_crc_t* FTable;
  std::uint32_t FKey0 = 0x12345678u, FKey1 = 0x23456789u, FKey2 = 0x34567890u;
};

// The high byte of the entry's DOS time, which writers that use a data descriptor put in the
// last byte of the encryption header instead of the CRC's high byte.
unsigned char DosTimeHighByte(const ZipEntryInfo& entry) {
  if (!entry.hasModified) return 0;
  const LocalDateTime t = ToLocal(entry.modified);
  const unsigned dosTime = static_cast<unsigned>((t.hour << 11) | (t.minute << 5) | (t.second / 2));
  return static_cast<unsigned char>(dosTime >> 8);
}

}  // namespace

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
  data.info = InfoOf(Archive(), index, st);
  const bool known = (st.valid & ZIP_STAT_COMP_METHOD) && (st.valid & ZIP_STAT_ENCRYPTION_METHOD) &&
                     (st.valid & ZIP_STAT_COMP_SIZE);
  data.direct = known && static_cast<std::uint64_t>(index) < FHeaderOffsets.size() &&
                (st.comp_method == ZIP_CM_STORE || st.comp_method == ZIP_CM_DEFLATE) &&
                (st.encryption_method == ZIP_EM_NONE || st.encryption_method == ZIP_EM_TRAD_PKWARE);
  if (data.direct) {
    data.headerOffset = FHeaderOffsets[static_cast<std::size_t>(index)];
    data.deflated = st.comp_method == ZIP_CM_DEFLATE;
    if (data.info.encrypted) data.timeCheckByte = DosTimeHighByte(data.info);
  }
  return data;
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
  uLong crc = crc32(0L, Z_NULL, 0);
  // Every byte of content passes here: counted, checked and handed on.
  auto deliver = [&](const char* bytes, std::size_t n) {
    if (n == 0) return;
    done += n;
    if (done > entry.size) ThrowEntryError(entry, ZIP_ER_INCONS);
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(bytes), n);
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
    ExtractDirect(data, deliver);
  else
    ExtractThroughLibzip(data, deliver);
  if (done != entry.size) ThrowEntryError(entry, ZIP_ER_EOF);
  if (static_cast<std::uint32_t>(crc) != entry.crc) ThrowEntryError(entry, ZIP_ER_CRC);
  if (progress) progress(100);
}

// Fixed buffers: memory stays the same whatever the entry's size.
constexpr std::size_t kChunk = 1 << 16;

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
                                     const std::function<void(const char*, std::size_t)>& deliver) {
  // Stored and deflated entries, plain or with traditional encryption, are decrypted and
  // inflated here from the raw data: libzip 1.7.3 decrypts one byte per zlib call, which made a
  // restore twice as slow as unzip, and one libzip archive cannot be read by several threads.
  const ZipEntryInfo& entry = data.info;
  unsigned char local[30];
  if (!ReadAt(FFile, local, sizeof local, data.headerOffset) || Le32(local) != 0x04034b50u)
    ThrowEntryError(entry, ZIP_ER_INCONS);
  std::uint64_t position = data.headerOffset + 30 + Le16(local + 26) + Le16(local + 28);
  std::uint64_t rawLeft = entry.compressedSize;
  // Reads raw bytes, never past the entry's compressed size.
  auto readRaw = [&](char* to, std::size_t want) -> std::size_t {
    want = static_cast<std::size_t>(std::min<std::uint64_t>(want, rawLeft));
    std::size_t got = 0;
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

  std::unique_ptr<PkwareDecrypter> decrypter;
  if (entry.encrypted) {
    if (!FHasPassword) ThrowEntryError(entry, ZIP_ER_NOPASSWD);
    decrypter = std::make_unique<PkwareDecrypter>(FPassword);
    unsigned char header[12];
    if (readRaw(reinterpret_cast<char*>(header), sizeof header) != sizeof header)
      ThrowEntryError(entry, ZIP_ER_EOF);
    decrypter->Decrypt(header, sizeof header);
    // Writers check either the CRC's or the time's high byte; accept both, as libzip and
    // 7-Zip do; the CRC of the content is checked in full at the end anyway.
    if (header[11] != static_cast<unsigned char>(entry.crc >> 24) &&
        header[11] != data.timeCheckByte)
      ThrowEntryError(entry, ZIP_ER_WRONGPASSWD);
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

}  // namespace drak::zip
