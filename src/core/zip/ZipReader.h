// TZipReader: reads standard ZIP archives (Deflate or stored, traditional PKWARE encryption).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/DateTime.h"
#include "core/Errors.h"
#include "core/zip/ZipBlockLengths.h"
#include "platform/File.h"

struct zip;

namespace drak::zip {

// The kinds of reading failure; each is an EZipError, so a run logs them all the same way.
DRAK_DECLARE_ERROR(EZipFormatError, EZipError);    // not a ZIP archive, truncated, inconsistent
DRAK_DECLARE_ERROR(EZipPasswordError, EZipError);  // password missing or wrong
DRAK_DECLARE_ERROR(EZipDataError, EZipError);      // damaged entry data, CRC or size mismatch

// One entry as the central directory describes it. The directory of an archive of many
// documents holds one per entry: the small members come last, packed together.
struct ZipEntryInfo {
  std::int64_t index = -1;
  std::string name;        // stored name with '/' separators, as UTF-8
  std::string rawName;     // the stored bytes of the name (libzip shows a NUL as a blank)
  std::uint64_t size = 0;  // uncompressed
  std::uint64_t compressedSize = 0;
  FileTime modified{};  // the DOS date and time stored in the central directory, as local time
  std::uint32_t crc = 0;
  std::uint32_t externalAttributes = 0;  // from a Unix writer, the file's mode in the upper half
  bool isDirectory = false;              // the stored name ends in '/' (or a backslash)
  bool encrypted = false;
  bool hasModified = false;
  std::uint8_t madeBy = 0;  // the system of "version made by" (3: Unix)
  bool isLink = false;      // stored as a symbolic link by a Unix writer
};

// Receives an entry's bytes in order during extraction; throws to stop it.
using ZipSink = std::function<void(const char* data, std::size_t size)>;

// An entry with what a TZipEntryDecoder needs to find and read its data. Taken from the reader
// on the thread that uses the reader; a decoder on another thread then needs nothing else.
struct ZipEntryData {
  ZipEntryInfo info;
  std::uint64_t headerOffset = 0;  // of its local header, when direct
  // As the central directory stores them, for comparing with the local header.
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  bool direct = false;    // stored or deflated, plain or traditional encryption, and located
  bool deflated = false;  // when direct
};

// The central directory of an archive, read once by our own code; immutable, so that the
// threads that check or extract entries can share it. Entry i is libzip's index i.
class TZipDirectory {
 public:
  // Reads the end record and the directory; nullptr when they cannot be read or do not agree
  // with each other (the caller then lets libzip say what is wrong). Without times,
  // ZipEntryInfo::hasModified stays false (a check needs none, and each costs a conversion).
  static std::shared_ptr<const TZipDirectory> Read(const std::string& path, bool withTimes = true);

  const std::vector<ZipEntryData>& Entries() const { return FEntries; }
  // Where the central directory starts: where the last entry's data must end.
  std::uint64_t CentralOffset() const { return FCentralOffset; }

 private:
  std::vector<ZipEntryData> FEntries;
  std::uint64_t FCentralOffset = 0;
};

class TZipReader;

// Extracts entries of one archive through a file handle, buffers and an inflater of its own,
// so that several threads can extract direct entries of one archive at the same time, one
// decoder each. Entries that are not direct go through libzip (with an archive of the
// decoder's own), which converts times with the C library's time zone state, so only one
// thread, the one that uses the reader, should decode those. Made by TZipReader::NewDecoder
// (it outlives nothing of the reader) or by Open.
class TZipEntryDecoder {
 public:
  ~TZipEntryDecoder();
  TZipEntryDecoder(const TZipEntryDecoder&) = delete;
  TZipEntryDecoder& operator=(const TZipEntryDecoder&) = delete;

  // Streams the entry into the sink as TZipReader::Extract does. progress (may be empty) gets
  // 0 first, then rising percentages, and 100 only after the size and CRC-32 were found right;
  // it may throw to stop the extraction.
  void Extract(const ZipEntryData& entry, const ZipSink& sink,
               const std::function<void(int percent)>& progress);

  // Reads the entry's local header as any other program would and checks that it agrees with
  // the central directory (signature, name, method, flags, CRC and sizes, or the data
  // descriptor after the data when flag bit 3 says so), and that the entry ends exactly at
  // `end`, where the next local header or the central directory starts. Throws EZipDataError
  // naming the entry and the field.
  void CheckLocalHeader(const ZipEntryData& entry, std::uint64_t end);

  // Reads the data of a direct, deflated entry as the parts of the given compressed lengths,
  // as stored, and hands them to `take` in order (the part's index and its bytes, with room
  // reserved for two more); `take` returns false to stop. An encrypted entry's parts stay
  // encrypted: each decrypts by itself from the cipher state its block records (DecryptPart).
  // Only reads: nothing is inflated or checked but the password's check byte and that the
  // state after the password and the encryption header is the first block's. False when not
  // every part was handed on: `take` stopped, the entry is not one that can be read so, the
  // lengths do not add up to its data, the check byte or the first state is wrong or a read
  // failed; Extract then tells what is wrong, if anything.
  bool ReadParts(const ZipEntryData& entry, const std::vector<TZipBlockLength>& blocks,
                 const std::function<bool(std::size_t, std::vector<unsigned char>&&)>& take);

  // Reads the data of a few small encrypted entries and decrypts them side by side
  // (DecryptTogether), for the Extract calls that follow: each of those entries is then taken
  // from these bytes instead of being read and decrypted again, and everything else Extract
  // does (every check, every error) stays the same. An entry that is not direct and encrypted,
  // whose data is over kAheadLimit bytes, or whose local header or data cannot be read whole is
  // left to Extract. What an earlier call read is dropped.
  static constexpr std::uint64_t kAheadLimit = 256 << 10;
  void DecryptAhead(const ZipEntryData* const* entries, std::size_t count);
  // Whether DecryptAhead reads the entry.
  static bool CanDecryptAhead(const ZipEntryData& entry);
  // How many entries, from the first of `available` ones, to read ahead together: as many
  // consecutive ones as DecryptAhead reads, up to kAheadEntries of them and `bytes` of data
  // (a decoder keeps that much), which keeps the lanes of the decryption full; 1 when the
  // first is not such an entry. entry(i) gives the i-th, or nullptr for one that must not be.
  static constexpr std::size_t kAheadEntries = 16;
  static std::size_t AheadCount(std::size_t available, std::uint64_t bytes,
                                const std::function<const ZipEntryData*(std::size_t)>& entry);

  // A decoder on the archive at path, for entries of a TZipDirectory read from it.
  static std::unique_ptr<TZipEntryDecoder> Open(const std::string& path,
                                                const std::string& passwordBytes);

 private:
  friend class TZipReader;
  TZipEntryDecoder(std::string path, std::string password, bool hasPassword, ::zip* archive);
  ::zip* Archive();
  // crcChecked is set when the content was found whole and right before it was delivered.
  void ExtractDirect(const ZipEntryData& entry,
                     const std::function<void(const char*, std::size_t)>& deliver,
                     bool& crcChecked);
  void ExtractThroughLibzip(const ZipEntryData& entry,
                            const std::function<void(const char*, std::size_t)>& deliver);

  std::string FPath;
  std::string FPassword;
  bool FHasPassword = false;
  platform::File FFile;
  ::zip* FArchive = nullptr;  // for entries libzip must decode; opened when first needed
  bool FOwnsArchive = false;
  void* FInflater = nullptr;  // a z_stream, kept between entries
  std::vector<char> FRawBuffer, FOutBuffer;
  void* FOneCall = nullptr;  // a libdeflate decompressor, for entries decoded in one call
  std::vector<unsigned char> FWholeRaw, FWholeOut;
  // What DecryptAhead read: an entry's data (encryption header first), decrypted, at `at` in
  // FAheadBytes (one buffer for all, so that what a decoder keeps is what its largest batch
  // took), and where its local header and its data start. Taken once.
  struct TAhead {
    std::uint64_t headerOffset = 0, dataOffset = 0;
    std::size_t at = 0, size = 0;
    bool taken = true;
  };
  std::vector<TAhead> FAhead;
  std::vector<unsigned char> FAheadBytes;
};

// Decrypts part `block` of an encrypted entry, as ReadParts handed it on, in place from the
// cipher state its block records. True when the state after its last byte is the one the next
// block records (always for the last part). When that holds for every part and ReadParts
// accepted the first state, decrypting the parts apart gave exactly the bytes that decrypting
// the whole entry in one go gives: each part then starts from the state the one before ends in.
bool DecryptPart(std::vector<unsigned char>& part, const std::vector<TZipBlockLength>& blocks,
                 std::size_t block);

// DecryptPart for several parts at once (of one entry or of several), side by side; `linked`
// receives what DecryptPart would return.
struct TPartToDecrypt {
  std::vector<unsigned char>* part = nullptr;
  const std::vector<TZipBlockLength>* blocks = nullptr;
  std::size_t block = 0;
  bool linked = false;
};
void DecryptParts(TPartToDecrypt* parts, std::size_t count);

// Decodes the parts of a deflate stream whose blocks were deflated without the history of the
// ones before (TZipWriter's large files) apart from each other, with libdeflate. One per thread.
class TDeflatePartDecoder {
 public:
  TDeflatePartDecoder();
  ~TDeflatePartDecoder();
  TDeflatePartDecoder(const TDeflatePartDecoder&) = delete;
  TDeflatePartDecoder& operator=(const TDeflatePartDecoder&) = delete;

  // True when the part decodes on its own to exactly `size` bytes, taking exactly all of its
  // bytes; crc then receives their CRC-32. A part that is not the last must end where the
  // next block begins: an empty final block is appended to it (into its reserved room), and
  // that must be taken too.
  bool Decode(std::vector<unsigned char>& part, bool last, std::size_t size, std::uint32_t& crc);

 private:
  void* FDecompressor = nullptr;
  std::vector<unsigned char> FOut;
};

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

  // The entry with where its data lies, for a decoder.
  ZipEntryData EntryData(std::int64_t index) const;
  // A decoder with a file handle of its own on the open archive, for another thread.
  std::unique_ptr<TZipEntryDecoder> NewDecoder() const;

  void Close();

 private:
  ::zip* Archive() const;

  ::zip* FArchive = nullptr;
  std::string FFileName;
  std::string FPassword;
  bool FHasPassword = false;
  ProgressHandler FProgress;
  // The central directory as our own code read it (times, local header offsets); null when
  // it could not be read, and then libzip decodes every entry.
  std::shared_ptr<const TZipDirectory> FDirectory;
  // Kept between extractions: setting up buffers and an inflater per entry cost more than the
  // extraction of a small document.
  std::unique_ptr<TZipEntryDecoder> FDecoder;
};

}  // namespace drak::zip
