// The archive container of the ZIP writer.
#include "core/zip/ZipContainer.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/DateTime.h"
#include "core/Errors.h"
#include "platform/File.h"

namespace drak::zip {

namespace {

// The file types of the Unix mode kept in the high half of the external attributes.
constexpr unsigned kUnixFolder = 0040000;
constexpr unsigned kUnixFile = 0100000;

constexpr std::size_t kBufferSize = 1 << 20;
// Written bytes after which the system is asked to start writing them back and to flush what
// was written before, so that the flush at the end finds little left to write.
constexpr std::uint64_t kWriteBackStep = 8 << 20;
constexpr std::uint16_t kVersionDefault = 20;  // 2.0: deflate, encryption, folders
constexpr std::uint16_t kVersionZip64 = 45;
constexpr std::uint16_t kMadeByUnix = 3 << 8;

constexpr std::uint16_t kFlagEncrypted = 1u << 0;
constexpr std::uint16_t kFlagMaximum = 1u << 1;  // deflated at the strongest level
constexpr std::uint16_t kFlagDataDescriptor = 1u << 3;
constexpr std::uint16_t kFlagUtf8 = 1u << 11;

// Appends numbers to a vector in little-endian order, the byte order of ZIP records, whatever the
// machine's own is. It keeps a reference, so the vector has to outlive it.
class TBytes {
 public:
  explicit TBytes(std::vector<unsigned char>& out) : FOut(out) {}
  // Takes 32 bits but keeps the low 16, which is why U32 can pass v >> 16 as it is. The signature
  // 0x04034b50 comes out as the bytes 50 4B 03 04.
  TBytes& U16(std::uint32_t v) {
    FOut.push_back(static_cast<unsigned char>(v));
    FOut.push_back(static_cast<unsigned char>(v >> 8));
    return *this;
  }
  TBytes& U32(std::uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  TBytes& U64(std::uint64_t v) {
    return U32(static_cast<std::uint32_t>(v)).U32(static_cast<std::uint32_t>(v >> 32));
  }
  TBytes& Text(const std::string& s) { return Bytes(s.data(), s.size()); }
  TBytes& Bytes(const char* data, std::size_t n) {
    FOut.insert(FOut.end(), data, data + n);
    return *this;
  }

 private:
  std::vector<unsigned char>& FOut;
};

// A 32-bit field of all ones tells readers to take the real value from the zip64 data.
std::uint32_t Clamp32(std::uint64_t v) {
  return v >= kZip32Limit ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

bool IsAscii(const std::string& s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Serves both the local and the central header, so that the two agree on an entry. An ASCII name
// reads the same in the old code page and in UTF-8 and gets no UTF-8 flag.
std::uint16_t Flags(const TZipEntryHeader& h) {
  std::uint16_t f = 0;
  if (h.encrypted) f |= kFlagEncrypted;
  if (h.deflated) f |= kFlagMaximum;
  if (h.dataDescriptor) f |= kFlagDataDescriptor;
  if (!IsAscii(h.name)) f |= kFlagUtf8;
  return f;
}

}  // namespace

// Packs local time as DOS does: the date in the high half, the time in the low half, with seconds
// in steps of two. 2024-03-15 13:45:31 gives the date 44<<9 | 3<<5 | 15 = 0x586F and the time
// 13<<11 | 45<<5 | 15 = 0x6DAF, so 0x586F6DAF.
std::uint32_t DosDateTime(std::int64_t t) {
  // A time the system cannot convert comes back as year 1900, and so as 1 January 1980.
  const LocalDateTime l =
      ToLocal(FileTime(std::chrono::duration_cast<FileTime::duration>(std::chrono::seconds(t))));
  if (l.year < 1980) return (1u << 5 | 1u) << 16;  // 1980-01-01
  // The year has seven bits, so 1980 + 127 = 2107 is the last; later times become its final
  // moment, 23:59:58.
  if (l.year > 2107) return ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u);
  const auto date = static_cast<std::uint32_t>((l.year - 1980) << 9 | l.month << 5 | l.day);
  const auto time =
      static_cast<std::uint32_t>(l.hour << 11 | l.minute << 5 | std::min(l.second, 59) / 2);
  return date << 16 | time;
}

// Rounds down, also before the clock's epoch: half a second before it gives -1, where
// duration_cast would give 0.
std::int64_t TimeOf(const platform::EntryInfo& info) {
  return static_cast<std::int64_t>(
      std::chrono::floor<std::chrono::seconds>(info.modified.time_since_epoch()).count());
}

// When this throws, the destructor does not run, so nothing at `path` is removed.
TZipContainer::TZipContainer(const std::string& path) : FPath(path) {
  if (platform::Status s = FFile.Open(path, platform::FileMode::CreateNew); !s)
    throw EZipError("Het archief " + path + " kan niet worden gemaakt (" + DescribeErrno(s.Code()) +
                    ")");
  FBuffer.reserve(kBufferSize);
}

// Unless Finish came to its end, the partial archive is deleted. The background flush is ended and
// the file closed before the removal.
TZipContainer::~TZipContainer() {
  if (FFinished) return;
  (void)FBackgroundFlush.Finish();
  (void)FFile.Close();
  (void)platform::RetryWhileHeld([&] { return platform::RemoveFile(FPath); });
}

void TZipContainer::ThrowWriteError(int error) const {
  throw EZipError("Het archief " + FPath + " kan niet worden geschreven (" + DescribeErrno(error) +
                  ")");
}

// Writes at an absolute offset and leaves FFlushed alone: callers that append advance it
// themselves, while EndEntry uses this to overwrite a header further back.
void TZipContainer::WriteAt(std::uint64_t offset, const unsigned char* data, std::size_t size) {
  if (platform::Status s = FFile.WriteAllAt(reinterpret_cast<const char*>(data), size,
                                            static_cast<std::int64_t>(offset));
      !s)
    ThrowWriteError(s.Code());
}

// FFlushed is the file offset at which the first byte of the buffer belongs. It moves after the
// write has succeeded, together with the emptying of the buffer.
void TZipContainer::Flush() {
  if (FBuffer.empty()) return;
  WriteAt(FFlushed, FBuffer.data(), FBuffer.size());
  FFlushed += FBuffer.size();
  FBuffer.clear();
  StartWriteBackWhenDue();
}

void TZipContainer::StartWriteBackWhenDue() noexcept {
  // The subtraction is unsigned and relies on FWriteBackAt not being past FFlushed.
  if (FFlushed - FWriteBackAt < kWriteBackStep) return;
  // Only hints, which do not wait: a write error shows up at the final flush, or in Finish
  // from the background flush.
  FFile.StartWriteBack(static_cast<std::int64_t>(FWriteBackAt),
                       static_cast<std::int64_t>(FFlushed - FWriteBackAt));
  FWriteBackAt = FFlushed;
  FBackgroundFlush.Request();
}

// With 700 KiB buffered, a piece of 400 KiB does not fit in 1 MiB: the buffer is flushed and the
// piece starts a new one. The buffer thus stays within the capacity reserved in the constructor.
void TZipContainer::Write(const unsigned char* data, std::size_t n) {
  if (FBuffer.size() + n > kBufferSize) Flush();
  // The buffer is empty here: any content plus n would have exceeded kBufferSize and been flushed
  // above. A large piece can therefore go straight to the file without breaking the order.
  if (n >= kBufferSize) {
    WriteAt(FFlushed, data, n);
    FFlushed += n;
    StartWriteBackWhenDue();
    return;
  }
  FBuffer.insert(FBuffer.end(), data, data + n);
}

// The length depends on the name and zip64 alone, not on the sizes or the CRC. EndEntry relies on
// that to replace the header in place.
std::vector<unsigned char> TZipContainer::LocalHeader(const TZipEntryHeader& h, bool zip64) const {
  std::vector<unsigned char> out;
  out.reserve(30 + h.name.size() + 20);
  const std::uint32_t dos = DosDateTime(h.mtime);
  TBytes b(out);
  b.U32(0x04034b50)
      .U16(zip64 ? kVersionZip64 : kVersionDefault)
      .U16(Flags(h))
      .U16(h.deflated ? 8 : 0)
      .U32(dos)
      .U32(h.crc)
      .U32(zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(h.compressedSize))
      .U32(zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(h.size))
      .U16(static_cast<std::uint32_t>(h.name.size()))
      .U16(zip64 ? 20 : 0)
      .Text(h.name);
  // Here the uncompressed size comes first, the reverse of the 32-bit fields above. The 20 bytes
  // are the id, the length 16 and two 8-byte sizes.
  if (zip64) b.U16(0x0001).U16(16).U64(h.size).U64(h.compressedSize);
  return out;
}

// The values follow the order of Central's fields; the 0 is the name offset, which AddCentral
// fills in. A file with mode 0644 gets 0100644 = 0x81A4 in the high half of its attributes, so
// 0x81A40000.
TZipContainer::Central TZipContainer::MakeCentral(const TZipEntryHeader& h, std::uint64_t offset,
                                                  bool zip64Local) const {
  const unsigned type = h.folder ? kUnixFolder : kUnixFile;
  return {h.size,
          h.compressedSize,
          offset,
          0,
          h.crc,
          DosDateTime(h.mtime),
          static_cast<std::uint32_t>(type | (h.mode & 0777u)) << 16,
          static_cast<std::uint16_t>(h.name.size()),
          Flags(h),
          static_cast<std::uint16_t>(h.deflated ? 8 : 0),
          zip64Local};
}

// Names lie end to end in one string and are found by offset, because a pointer would go stale
// when the string grows.
void TZipContainer::AddCentral(Central c, const std::string& name) {
  c.nameOffset = FNames.size();
  FNames += name;
  FEntries.push_back(c);
}

// For data that is complete beforehand: the sizes and CRC in the header must be final, and
// compressedSize equal to n.
void TZipContainer::AddEntry(const TZipEntryHeader& header, const unsigned char* data,
                             std::size_t n) {
  const bool zip64 = header.size >= kZip32Limit || header.compressedSize >= kZip32Limit;
  // Comes before the writes, while Position() is still the offset of the local header.
  AddCentral(MakeCentral(header, Position(), zip64), header.name);
  const auto local = LocalHeader(header, zip64);
  Write(local.data(), local.size());
  Write(data, n);
}

// Starts an entry whose data follows through Write. Zip64 has to be chosen now, since it sets the
// header's length and the final compressed size is not known yet.
void TZipContainer::BeginEntry(const TZipEntryHeader& header) {
  // Stored with its encryption header is the largest the data can get.
  FStreamZip64 = header.size + 64 >= kZip32Limit;
  FStreamHeader = Position();
  TZipEntryHeader open = header;
  // Placeholders until EndEntry writes the real values over them.
  open.crc = 0;
  open.compressedSize = 0;
  const auto local = LocalHeader(open, FStreamZip64);
  Write(local.data(), local.size());
  FStreamData = Position();
}

// Drops what was written from `offset` on. With FFlushed at 5,000,000, an offset of 5,000,100
// keeps 100 bytes of the buffer; an offset of 4,000,000 drops the whole buffer and shortens the
// file.
void TZipContainer::CutBackTo(std::uint64_t offset) {
  if (offset >= FFlushed) {
    FBuffer.resize(static_cast<std::size_t>(offset - FFlushed));
    return;
  }
  FBuffer.clear();
  if (platform::Status s = FFile.SetSize(static_cast<std::int64_t>(offset)); !s)
    ThrowWriteError(s.Code());
  FFlushed = offset;
  // Left beyond FFlushed, it would make the unsigned difference in StartWriteBackWhenDue wrap to a
  // huge number.
  FWriteBackAt = std::min(FWriteBackAt, offset);
}

// Keeps the local header and its zip64 choice, so the data can be written anew from the same
// place.
void TZipContainer::RestartEntryData() { CutBackTo(FStreamData); }

// Nothing has to be undone in the central directory, as EndEntry is what adds a streamed entry to
// it.
void TZipContainer::AbandonEntry() { CutBackTo(FStreamHeader); }

// `header` needs the same name as in BeginEntry: a longer one would overwrite the start of the
// data.
void TZipContainer::EndEntry(const TZipEntryHeader& header) {
  const auto local = LocalHeader(header, FStreamZip64);
  // The header went in with one Write and Flush empties the whole buffer, so it lies entirely in
  // the buffer or entirely in the file.
  if (FStreamHeader >= FFlushed)
    std::copy(local.begin(), local.end(),
              FBuffer.begin() + static_cast<std::ptrdiff_t>(FStreamHeader - FFlushed));
  else
    WriteAt(FStreamHeader, local.data(), local.size());
  // The descriptor follows the data directly, with the compressed size first: 16 bytes, or 24 with
  // zip64 sizes.
  if (header.dataDescriptor) {
    std::vector<unsigned char> dd;
    TBytes b(dd);
    b.U32(0x08074b50).U32(header.crc);
    if (FStreamZip64)
      b.U64(header.compressedSize).U64(header.size);
    else
      b.U32(static_cast<std::uint32_t>(header.compressedSize))
          .U32(static_cast<std::uint32_t>(header.size));
    Write(dd.data(), dd.size());
  }
  AddCentral(MakeCentral(header, FStreamHeader, FStreamZip64), header.name);
}

void TZipContainer::Finish() {
  const std::uint64_t cdOffset = Position();
  for (const Central& c : FEntries) {
    std::vector<unsigned char> rec;
    TBytes b(rec);
    // An entry opened as zip64 stays so here even when its sizes turned out small, to match its
    // local header.
    const bool bigSizes = c.zip64Local || c.size >= kZip32Limit || c.compressedSize >= kZip32Limit;
    const bool bigOffset = c.offset >= kZip32Limit;
    // The extra field holds just the values whose 32-bit fields are all ones. A small entry far
    // into the archive has 8 bytes for its offset, and with id and length a field of 12.
    const std::uint16_t extra = (bigSizes ? 16 : 0) + (bigOffset ? 8 : 0);
    const std::uint16_t version = extra ? kVersionZip64 : kVersionDefault;
    b.U32(0x02014b50)
        .U16(kMadeByUnix | version)
        .U16(version)
        .U16(c.flags)
        .U16(c.method)
        .U32(c.dosTime)
        .U32(c.crc)
        .U32(bigSizes ? 0xFFFFFFFFu : static_cast<std::uint32_t>(c.compressedSize))
        .U32(bigSizes ? 0xFFFFFFFFu : static_cast<std::uint32_t>(c.size))
        .U16(c.nameLength)
        .U16(extra ? extra + 4u : 0u)
        .U16(0)  // comment
        .U16(0)  // disk
        .U16(0)  // internal attributes
        .U32(c.attributes)
        .U32(Clamp32(c.offset))
        .Bytes(FNames.data() + c.nameOffset, c.nameLength);
    if (extra) {
      b.U16(0x0001).U16(extra);
      if (bigSizes) b.U64(c.size).U64(c.compressedSize);
      if (bigOffset) b.U64(c.offset);
    }
    Write(rec.data(), rec.size());
  }
  const std::uint64_t cdEnd = Position();
  const std::uint64_t cdSize = cdEnd - cdOffset;
  const std::uint64_t count = FEntries.size();
  std::vector<unsigned char> end;
  TBytes b(end);
  // The 44 counts the bytes of the zip64 end record after its signature and this length field
  // itself: 2 + 2 + 4 + 4 + 4 × 8.
  if (count >= 0xFFFF || cdOffset >= kZip32Limit || cdSize >= kZip32Limit) {
    b.U32(0x06064b50)
        .U64(44)
        .U16(kMadeByUnix | kVersionZip64)
        .U16(kVersionZip64)
        .U32(0)
        .U32(0)
        .U64(count)
        .U64(count)
        .U64(cdSize)
        .U64(cdOffset);
    // The locator gives cdEnd, where the zip64 end record just built will start.
    b.U32(0x07064b50).U32(0).U64(cdEnd).U32(1);
  }
  b.U32(0x06054b50)
      .U16(0)
      .U16(0)
      .U16(count >= 0xFFFF ? 0xFFFF : static_cast<std::uint32_t>(count))
      .U16(count >= 0xFFFF ? 0xFFFF : static_cast<std::uint32_t>(count))
      .U32(Clamp32(cdSize))
      .U32(Clamp32(cdOffset))
      .U16(0);  // no comment
  Write(end.data(), end.size());
  // The buffer has to reach the file before the flushes below, or the end of the archive would not
  // be covered by them.
  Flush();
  if (platform::Status s = FBackgroundFlush.Finish(); !s) ThrowWriteError(s.Code());
  // On the disk through the handle that wrote it: opening the file again could meet a virus
  // scanner that is reading the new file.
  if (platform::Status s = FFile.Flush(); !s) ThrowWriteError(s.Code());
  if (platform::Status s = FFile.Close(); !s) ThrowWriteError(s.Code());
  // Set last, so that a failure in any step above still lets the destructor remove the archive.
  FFinished = true;
}

}  // namespace drak::zip
