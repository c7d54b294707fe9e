// TZipReader over libzip: opening, listing and streaming extraction with our own CRC check.
#include "core/zip/ZipReader.h"

#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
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
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  unsigned char sig[4] = {};
  const bool ok =
      std::fread(sig, 1, 4, f) == 4 && sig[0] == 'P' && sig[1] == 'K' && sig[2] == 3 && sig[3] == 4;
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
      throw EZipError("Het bestand " + name +
                      " kan niet uit de backup worden gelezen: " + ZipErrorText(code) + ".");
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
  if (zip_file_get_external_attributes(Archive(), static_cast<zip_uint64_t>(index), 0, &opsys,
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

struct InflateEnd {
  void operator()(z_stream* z) const { inflateEnd(z); }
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

void TZipReader::Extract(std::int64_t index, const ZipSink& sink) {
  const ZipEntryInfo entry = Entry(index);
  bool abort = false;
  int lastPercent = 0;
  auto progress = [&](int percent) {
    if (!FProgress) return;
    FProgress(entry, percent, abort);
    if (abort) throw EAbort();
  };
  std::uint64_t done = 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  // Every byte of content passes here: counted, checked and handed on.
  auto deliver = [&](const char* data, std::size_t n) {
    if (n == 0) return;
    done += n;
    if (done > entry.size) ThrowEntryError(entry, ZIP_ER_INCONS);
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(data), n);
    sink(data, n);
    if (entry.size > 0) {
      const int percent = static_cast<int>(done * 100 / entry.size);
      if (percent != lastPercent && percent < 100) {
        lastPercent = percent;
        progress(percent);
      }
    }
  };
  progress(0);

  zip_stat_t st;
  zip_stat_init(&st);
  zip_stat_index(Archive(), static_cast<zip_uint64_t>(index), 0, &st);
  const bool known = (st.valid & ZIP_STAT_COMP_METHOD) && (st.valid & ZIP_STAT_ENCRYPTION_METHOD) &&
                     (st.valid & ZIP_STAT_COMP_SIZE);
  const bool ownPath =
      known && (st.comp_method == ZIP_CM_STORE || st.comp_method == ZIP_CM_DEFLATE) &&
      (st.encryption_method == ZIP_EM_NONE || st.encryption_method == ZIP_EM_TRAD_PKWARE);
  // Fixed buffers: memory stays the same whatever the entry's size.
  constexpr std::size_t kChunk = 1 << 18;
  if (FRawBuffer.size() != kChunk) FRawBuffer.resize(kChunk);
  std::vector<char>& buffer = FRawBuffer;

  if (!ownPath) {
    // Other methods (AES, bzip2, ...): libzip decrypts and decompresses.
    std::unique_ptr<zip_file_t, FileCloser> file(
        zip_fopen_index(Archive(), static_cast<zip_uint64_t>(index), 0));
    if (!file) ThrowEntryError(entry, zip_error_code_zip(zip_get_error(Archive())));
    const bool aes =
        (st.valid & ZIP_STAT_ENCRYPTION_METHOD) &&
        (st.encryption_method == ZIP_EM_AES_128 || st.encryption_method == ZIP_EM_AES_192 ||
         st.encryption_method == ZIP_EM_AES_256);
    for (;;) {
      const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
      if (n < 0) {
        const int code = zip_error_code_zip(zip_file_get_error(file.get()));
        // WinZip AES entries of the AE-2 kind store no CRC, and libzip 1.7.3 still checks
        // one, so it reports every such entry as damaged: say what it really is.
        ThrowEntryError(entry,
                        aes && entry.crc == 0 && code == ZIP_ER_CRC ? ZIP_ER_ENCRNOTSUPP : code);
      }
      if (n == 0) break;
      deliver(buffer.data(), static_cast<std::size_t>(n));
    }
  } else {
    // Stored and deflated entries, plain or with traditional encryption, are decrypted and
    // inflated here from the raw data: libzip 1.7.3 decrypts one byte per zlib call, which
    // made a restore twice as slow as unzip. libzip still finds the data in the container.
    std::unique_ptr<zip_file_t, FileCloser> file(
        zip_fopen_index(Archive(), static_cast<zip_uint64_t>(index), ZIP_FL_ENCRYPTED));
    if (!file) ThrowEntryError(entry, zip_error_code_zip(zip_get_error(Archive())));
    std::uint64_t rawLeft = st.comp_size;
    // Reads raw bytes, never past the entry's compressed size: libzip's own check of the raw
    // stream would report a CRC error at its end.
    auto readRaw = [&](char* to, std::size_t want) -> std::size_t {
      want = static_cast<std::size_t>(std::min<std::uint64_t>(want, rawLeft));
      std::size_t got = 0;
      while (got < want) {
        const zip_int64_t n = zip_fread(file.get(), to + got, want - got);
        if (n < 0) ThrowEntryError(entry, zip_error_code_zip(zip_file_get_error(file.get())));
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
      }
      rawLeft -= got;
      return got;
    };

    std::unique_ptr<PkwareDecrypter> decrypter;
    if (st.encryption_method == ZIP_EM_TRAD_PKWARE) {
      if (!FHasPassword) ThrowEntryError(entry, ZIP_ER_NOPASSWD);
      decrypter = std::make_unique<PkwareDecrypter>(FPassword);
      unsigned char header[12];
      if (readRaw(reinterpret_cast<char*>(header), sizeof header) != sizeof header)
        ThrowEntryError(entry, ZIP_ER_EOF);
      decrypter->Decrypt(header, sizeof header);
      // Writers check either the CRC's or the time's high byte; accept both, as libzip and
      // 7-Zip do; the CRC of the content is checked in full at the end anyway.
      if (header[11] != static_cast<unsigned char>(entry.crc >> 24) &&
          header[11] != DosTimeHighByte(entry))
        ThrowEntryError(entry, ZIP_ER_WRONGPASSWD);
    }

    std::vector<char>& out = FOutBuffer;
    z_stream zs{};
    std::unique_ptr<z_stream, InflateEnd> inflater;
    if (st.comp_method == ZIP_CM_DEFLATE) {
      if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) ThrowEntryError(entry, ZIP_ER_ZLIB);
      inflater.reset(&zs);
      if (out.size() != kChunk) out.resize(kChunk);
    }
    bool streamEnd = false;
    while (rawLeft > 0 && !streamEnd) {
      const std::size_t n = readRaw(buffer.data(), buffer.size());
      if (n == 0) break;
      if (decrypter) decrypter->Decrypt(reinterpret_cast<unsigned char*>(buffer.data()), n);
      if (!inflater) {
        deliver(buffer.data(), n);
        continue;
      }
      zs.next_in = reinterpret_cast<Bytef*>(buffer.data());
      zs.avail_in = static_cast<uInt>(n);
      while (zs.avail_in > 0 && !streamEnd) {
        zs.next_out = reinterpret_cast<Bytef*>(out.data());
        zs.avail_out = static_cast<uInt>(out.size());
        const int rc = inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_STREAM_END)
          streamEnd = true;
        else if (rc != Z_OK && rc != Z_BUF_ERROR)
          ThrowEntryError(entry, ZIP_ER_COMPRESSED_DATA);
        deliver(out.data(), out.size() - zs.avail_out);
        if (rc == Z_BUF_ERROR && zs.avail_out != 0) break;  // needs more input
      }
    }
    // The deflate stream may still hold output after its last input byte.
    while (inflater && !streamEnd) {
      zs.next_out = reinterpret_cast<Bytef*>(out.data());
      zs.avail_out = static_cast<uInt>(out.size());
      const int rc = inflate(&zs, Z_FINISH);
      deliver(out.data(), out.size() - zs.avail_out);
      if (rc == Z_STREAM_END) break;
      if (rc != Z_OK && !(rc == Z_BUF_ERROR && zs.avail_out == 0))
        ThrowEntryError(entry, rc == Z_BUF_ERROR ? ZIP_ER_EOF : ZIP_ER_COMPRESSED_DATA);
    }
  }
  if (done != entry.size) ThrowEntryError(entry, ZIP_ER_EOF);
  if (static_cast<std::uint32_t>(crc) != entry.crc) ThrowEntryError(entry, ZIP_ER_CRC);
  progress(100);
}

}  // namespace drak::zip
