// TZipReader: reads standard ZIP archives (Deflate or stored, traditional PKWARE encryption).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/DateTime.h"
#include "core/Errors.h"

struct zip;

namespace drak::zip {

// The kinds of reading failure; each is an EZipError, so a run logs them all the same way.
DRAK_DECLARE_ERROR(EZipFormatError, EZipError);    // not a ZIP archive, truncated, inconsistent
DRAK_DECLARE_ERROR(EZipPasswordError, EZipError);  // password missing or wrong
DRAK_DECLARE_ERROR(EZipDataError, EZipError);      // damaged entry data, CRC or size mismatch

// One entry as the central directory describes it.
struct ZipEntryInfo {
  std::int64_t index = -1;
  std::string name;          // stored name with '/' separators, as UTF-8
  std::string rawName;       // the stored bytes of the name (libzip shows a NUL as a blank)
  bool isDirectory = false;  // the stored name ends in '/' (or a backslash)
  std::uint64_t size = 0;    // uncompressed
  std::uint64_t compressedSize = 0;
  std::uint32_t crc = 0;
  bool encrypted = false;
  FileTime modified{};  // the entry's DOS date and time, read as local time
  bool hasModified = false;
  std::uint8_t madeBy = 0;               // the system of "version made by" (3: Unix)
  std::uint32_t externalAttributes = 0;  // from a Unix writer, the file's mode in the upper half
  bool isLink = false;                   // stored as a symbolic link by a Unix writer
};

// Receives an entry's bytes in order during extraction; throws to stop it.
using ZipSink = std::function<void(const char* data, std::size_t size)>;

class TZipReader {
 public:
  // Called during each extraction with the entry and 0..100; setting abort stops the
  // extraction with EAbort.
  using ProgressHandler = std::function<void(const ZipEntryInfo& item, int percent, bool& abort)>;

  TZipReader() = default;  // no archive open
  ~TZipReader();
  TZipReader(const TZipReader&) = delete;
  TZipReader& operator=(const TZipReader&) = delete;

  // Opens the archive for reading (closing any earlier one). Throws EZipFormatError for a file
  // that is not a ZIP archive or is truncated, EZipError when it cannot be read at all.
  void SetFileName(const std::string& path);
  const std::string& FileName() const { return FFileName; }

  // The password as bytes (already in the archive's 8-bit code page), used for every
  // encrypted entry.
  void SetPassword(const std::string& passwordBytes);

  void SetProgressHandler(ProgressHandler handler) { FProgress = std::move(handler); }

  // Entries in the central directory, directory entries included.
  std::int64_t Count() const;
  ZipEntryInfo Entry(std::int64_t index) const;
  // The index of the entry with exactly this stored name ('/' separators), -1 when none.
  std::int64_t Find(const std::string& name) const;

  // Streams the entry's content into the sink, checking its size and CRC-32 against the
  // central directory. Returns normally only when the sink received the complete, correct
  // content; otherwise throws (EZipPasswordError, EZipDataError, or what the sink threw).
  // Memory use does not depend on the entry's size.
  void Extract(std::int64_t index, const ZipSink& sink);

  void Close();

 private:
  ::zip* Archive() const;

  ::zip* FArchive = nullptr;
  std::string FFileName;
  std::string FPassword;
  bool FHasPassword = false;
  ProgressHandler FProgress;
  // Kept between extractions: allocating and clearing them per entry cost more than the
  // extraction of a small document.
  std::vector<char> FRawBuffer, FOutBuffer;
};

}  // namespace drak::zip
