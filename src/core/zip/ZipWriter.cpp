// Writing side of the ZIP component: the entries of the list, in order, from the compression
// workers into the archive container.
#include "core/zip/ZipWriter.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <utility>

#include "core/Errors.h"
#include "core/zip/ZipCompressor.h"
#include "core/zip/ZipContainer.h"
#include "core/zip/ZipEncryption.h"
#include "platform/File.h"
#include "platform/FileStamp.h"
#include "platform/Platform.h"

namespace drak::zip {

namespace {

constexpr std::size_t kRereadChunk = 256 * 1024;
constexpr auto kIdleInterval = std::chrono::milliseconds(20);

// Last-write time and permission bits of a folder; the time of now when it cannot be read.
std::pair<std::int64_t, unsigned> FolderTimeAndMode(const std::string& path) {
  platform::EntryInfo info;
  if (!platform::QueryEntry(path, info, platform::Links::Followed))
    return {std::time(nullptr), 0755u};
  return {TimeOf(info), info.permissions & 0777u};
}

// The check byte of an entry with a data descriptor: the high byte of its DOS time.
unsigned char TimeCheckByte(std::int64_t mtime) {
  return static_cast<unsigned char>((DosDateTime(mtime) & 0xFFFF) >> 8);
}

}  // namespace

TZipWriter::TZipWriter() : FThreads(platform::AvailableCores()) {}

TZipWriter::~TZipWriter() = default;

void TZipWriter::SetFileName(const std::string& path) {
  platform::EntryInfo info;
  if (platform::QueryEntry(path, info)) throw EZipError("Het archief " + path + " bestaat al");
  FFileName = path;
}

void TZipWriter::SetPassword(const std::string& bytes) {
  FPassword = bytes;
  FHasPassword = true;
}

void TZipWriter::SetBaseDirectory(const std::string& folder) {
  if (!platform::IsFolder(folder)) throw EInOutError("De map " + folder + " bestaat niet");
  FBaseDirectory = folder;
  // Without its trailing delimiters, but a root ("/", "C:\\") stays whole.
  const auto isRoot = [](const std::string& f) {
    return f.size() == 1 || (f.size() == 3 && f[1] == ':');
  };
  while (!isRoot(FBaseDirectory) &&
         (FBaseDirectory.back() == '/' || FBaseDirectory.back() == platform::PathDelim))
    FBaseDirectory.pop_back();
}

void TZipWriter::AddFiles(const std::string& pattern, unsigned attributes) {
  if (FBaseDirectory.empty()) throw EZipError("Er is geen basismap opgegeven");
  ListEntries(FBaseDirectory, pattern, attributes, FRecurse, FEntries, &FClashes, FListing.get());
}

void TZipWriter::Save() {
  if (FFileName.empty()) throw EZipError("Er is geen archiefnaam opgegeven");
  // The list is complete: without the room its growth left over, which the compression's
  // buffers can use instead.
  FEntries.shrink_to_fit();
  std::vector<TZipCompressorFile> files;
  files.reserve(static_cast<std::size_t>(
      std::count_if(FEntries.begin(), FEntries.end(), [](const auto& e) { return !e.folder; })));
  for (const auto& e : FEntries)
    if (!e.folder) files.push_back({&e.diskPath, e.listedSize});
  std::optional<TPkwareEncrypter> encrypter;
  if (FHasPassword) encrypter.emplace(FPassword);
  const std::size_t headerSize = FHasPassword ? kEncryptionHeaderSize : 0;
  std::mt19937_64 random{std::random_device{}()};

  // Declared in this order so that on failure the workers stop before the file is removed.
  TZipContainer archive(FFileName);
  archive.Reserve(FEntries.size());
  TZipCompressor compressor(std::move(files), encrypter ? &*encrypter : nullptr, FThreads);

  auto lastIdle = std::chrono::steady_clock::now();
  const std::function<void()> idleIfDue = [&] {
    const auto now = std::chrono::steady_clock::now();
    if (!FOnIdle || now - lastIdle < kIdleInterval) return;
    lastIdle = now;
    FOnIdle();
  };
  auto report = [&](const TZipListedEntry& e, std::int64_t size, int percent) {
    if (FOnItemProgress) FOnItemProgress(e.storedName, size, percent);
  };

  // Writes a file's entry from its pieces, the first one given. False when the file changed
  // while its blocks were read (nothing of the entry is then final); a whole file was already
  // read again by its worker when it changed.
  // `blocks` receives the lengths of a deflated file's blocks (empty for a whole file or a
  // stored one).
  auto WriteFileEntry = [&](const TZipListedEntry& e, TZipEntryHeader& h,
                            std::unique_ptr<TZipPiece> piece, TZipCompressor& from, int& percent,
                            std::vector<TZipBlockLength>& blocks) -> bool {
    blocks.clear();
    if (piece->whole) {
      h.mtime = piece->mtime;
      h.mode = piece->mode;
      h.deflated = piece->deflated;
      h.dataDescriptor = false;
      h.crc = piece->crc;
      h.size = static_cast<std::uint64_t>(piece->size);
      h.compressedSize = piece->data.size();
      archive.AddEntry(h, piece->data.data(), piece->data.size());
      return true;
    }
    // A file in blocks goes into the archive block after block; the encryption cannot wait
    // for the CRC, so the check byte is the time's and the CRC follows the data.
    const std::shared_ptr<TOpenFile> source = piece->source;
    h.mtime = source->mtime;
    h.mode = source->mode;
    h.deflated = true;
    h.dataDescriptor = FHasPassword;
    h.size = static_cast<std::uint64_t>(source->size);
    archive.BeginEntry(h);
    std::optional<TPkwareEncrypter> cipher = encrypter;
    auto beginData = [&] {
      if (!cipher) return;
      unsigned char header[kEncryptionHeaderSize];
      cipher->Header(header, TimeCheckByte(h.mtime), random);
      archive.Write(header, sizeof header);
    };
    beginData();
    std::uint64_t data = headerSize;
    auto crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    std::int64_t done = 0;
    bool shortened = false;
    for (;;) {
      // After a block that found the file shorter, the rest of its blocks are only taken.
      shortened = shortened || piece->shortened;
      if (!shortened) {
        const TPkwareKeys keys = cipher ? cipher->Keys() : TPkwareKeys{};
        if (cipher) cipher->Encrypt(piece->data.data(), piece->data.size());
        archive.Write(piece->data.data(), piece->data.size());
        blocks.push_back({static_cast<std::uint32_t>(piece->data.size()),
                          static_cast<std::uint32_t>(piece->size), keys});
        data += piece->data.size();
        crc = static_cast<std::uint32_t>(crc32_combine(crc, piece->crc, piece->size));
        done += piece->size;
        const int now = static_cast<int>(std::min<std::int64_t>(99, done * 100 / source->size));
        if (now > percent) report(e, source->size, percent = now);
      }
      idleIfDue();
      if (piece->last) break;
      piece.reset();
      piece = from.Next(idleIfDue);
    }
    piece.reset();
    // Every block has been read: the file must still be as it was when it was opened.
    platform::FileStamp now;
    if (shortened || !StillAsStamped(*source, now)) return false;
    if (data - headerSize >= h.size) {
      // Deflating did not make it smaller: the file is stored, read once more, and must
      // still be what was compressed.
      archive.RestartEntryData();
      cipher = encrypter;
      beginData();
      std::vector<unsigned char> buffer(kRereadChunk);
      auto again = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
      for (std::int64_t at = 0; at < source->size;) {
        const auto n =
            static_cast<std::size_t>(std::min<std::int64_t>(kRereadChunk, source->size - at));
        if (!ReadSourceAt(*source, buffer.data(), n, at)) ThrowChangedDuringBackup(source->path);
        again = static_cast<std::uint32_t>(crc32_z(again, buffer.data(), n));
        if (cipher) cipher->Encrypt(buffer.data(), n);
        archive.Write(buffer.data(), n);
        at += static_cast<std::int64_t>(n);
        idleIfDue();
      }
      if (again != crc) ThrowChangedDuringBackup(source->path);
      h.deflated = false;
      blocks.clear();
      data = headerSize + h.size;
    }
    h.crc = crc;
    h.compressedSize = data;
    archive.EndEntry(h);
    return true;
  };

  FBlockLengths.clear();
  std::vector<TZipBlockLength> blocks;
  std::size_t written = 0;
  for (const auto& e : FEntries) {
    TZipEntryHeader h;
    h.name = e.storedName;
    h.encrypted = FHasPassword;
    if (e.folder) {
      report(e, 0, 0);
      h.folder = true;
      if (e.hasTime)
        std::tie(h.mtime, h.mode) = std::pair(e.mtime, e.mode);
      else
        std::tie(h.mtime, h.mode) = FolderTimeAndMode(e.diskPath);
      h.compressedSize = headerSize;
      unsigned char header[kEncryptionHeaderSize];
      if (encrypter) TPkwareEncrypter(*encrypter).Header(header, 0, random);
      archive.AddEntry(h, header, headerSize);
      report(e, 0, 100);
    } else {
      report(e, e.listedSize, 0);
      int percent = 0;
      if (!WriteFileEntry(e, h, compressor.Next(idleIfDue), compressor, percent, blocks)) {
        // The file changed while it was read: its entry is written again from a second
        // reading, on a compressor of its own (the first one has the next files in hand).
        archive.AbandonEntry();
        // Listed as large, so that it is opened and cut by the size it has now.
        TZipCompressor again({{&e.diskPath, std::max(e.listedSize, kWholeFileLimit + 1)}},
                             encrypter ? &*encrypter : nullptr, FThreads);
        if (!WriteFileEntry(e, h, again.Next(idleIfDue), again, percent, blocks))
          ThrowChangedDuringBackup(e.diskPath);
      }
      if (!blocks.empty()) FBlockLengths.push_back({written, std::move(blocks)});
      report(e, static_cast<std::int64_t>(h.size), 100);
    }
    ++written;
    if (FOnWriteProgress)
      FOnWriteProgress(static_cast<double>(written) / static_cast<double>(FEntries.size()));
    idleIfDue();
  }
  archive.Finish();
}

}  // namespace drak::zip
