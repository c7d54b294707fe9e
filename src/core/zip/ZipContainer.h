// The archive container of the ZIP writer: local headers, entry data, the central directory and
// the ZIP64 records, written into one new file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/BackgroundFlush.h"
#include "platform/File.h"

namespace drak::zip {

// What the headers of one entry say.
struct TZipEntryHeader {
  std::string name;  // stored name, UTF-8, '/' separators, a folder's ending in '/'
  bool folder = false;
  std::int64_t mtime = 0;  // written as local DOS date and time
  unsigned mode = 0644;    // permission bits, kept in the external attributes
  bool deflated = false;   // method 8, else 0 (stored)
  bool encrypted = false;
  // General purpose bit 3: the CRC and sizes also follow the data. A streamed entry uses it,
  // so that its encryption can start before its CRC is known.
  bool dataDescriptor = false;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;            // uncompressed
  std::uint64_t compressedSize = 0;  // bytes of data, the encryption header included
};

// The DOS time (low 16 bits) and date (high 16 bits) of a time stamp, in local time; times
// before 1980 are written as 1 January 1980, times after 2107 as the last day of 2107.
std::uint32_t DosDateTime(std::int64_t t);
// The last-write time of a file or folder in whole seconds, as the headers take it.
std::int64_t TimeOf(const platform::EntryInfo& info);

// Bytes a stored name and its data must not reach for the plain 32-bit fields.
inline constexpr std::uint64_t kZip32Limit = 0xFFFFFFFFu;

class TZipContainer {
 public:
  // Creates the archive file; nothing may exist at path. Throws EZipError.
  explicit TZipContainer(const std::string& path);
  // Without a successful Finish the file is removed again.
  ~TZipContainer();
  TZipContainer(const TZipContainer&) = delete;
  TZipContainer& operator=(const TZipContainer&) = delete;

  // Room for the directory records of this many entries, so that a long list does not grow
  // by doubling.
  void Reserve(std::size_t entries) { FEntries.reserve(entries); }

  // An entry whose data is complete: its local header, then the data.
  void AddEntry(const TZipEntryHeader& header, const unsigned char* data, std::size_t n);

  // A streamed entry: BeginEntry writes the local header with the sizes still open (`header`'s
  // size must be the final uncompressed size: it decides whether ZIP64 fields are needed), the
  // data follows through Write, and EndEntry puts the final CRC, method and sizes into the
  // local header and, with a data descriptor, behind the data.
  void BeginEntry(const TZipEntryHeader& header);
  void Write(const unsigned char* data, std::size_t n);
  // Forgets the data written since BeginEntry, to write the entry's data again.
  void RestartEntryData();
  // Forgets the open streamed entry, its local header included, as if BeginEntry had not been
  // called: the entry is then written anew.
  void AbandonEntry();
  void EndEntry(const TZipEntryHeader& header);

  // Writes the central directory and the end records and closes the file. A failing write
  // anywhere throws EZipError naming the archive.
  void Finish();

  std::uint64_t Position() const { return FFlushed + FBuffer.size(); }

 private:
  // What the central directory needs of one entry; its name is kept in FNames, so that an
  // archive of many small files costs little more than its names.
  struct Central {
    std::uint64_t size, compressedSize, offset;
    std::uint64_t nameOffset;  // in FNames
    std::uint32_t crc, dosTime, attributes;
    std::uint16_t nameLength, flags, method;
    bool zip64Local;
  };

  std::vector<unsigned char> LocalHeader(const TZipEntryHeader& h, bool zip64) const;
  Central MakeCentral(const TZipEntryHeader& h, std::uint64_t offset, bool zip64Local) const;
  void AddCentral(Central c, const std::string& name);
  void Flush();
  // Starts the write-back of what was written since the last start, once that is
  // kWriteBackStep or more, and asks for a flush of everything before it in the background.
  void StartWriteBackWhenDue() noexcept;
  // Forgets everything from offset on.
  void CutBackTo(std::uint64_t offset);
  void WriteAt(std::uint64_t offset, const unsigned char* data, std::size_t size);
  [[noreturn]] void ThrowWriteError(int error) const;

  std::string FPath;
  platform::File FFile;
  platform::BackgroundFlush FBackgroundFlush{FFile};
  bool FFinished = false;
  std::vector<unsigned char> FBuffer;
  std::uint64_t FFlushed = 0;      // bytes in the file before FBuffer
  std::uint64_t FWriteBackAt = 0;  // where the next write-back starts
  std::vector<Central> FEntries;
  std::string FNames;  // the stored names of FEntries, one after the other
  std::uint64_t FStreamHeader = 0, FStreamData = 0;  // offsets of the open streamed entry
  bool FStreamZip64 = false;
};

}  // namespace drak::zip
