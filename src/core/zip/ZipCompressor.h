// The compression of the ZIP writer: a pool of workers that read, deflate and encrypt the files
// of an archive ahead of the writer, handing the results back in file order.
#pragma once

#include <cstdint>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/FileStamp.h"

namespace drak::zip {

class TPkwareEncrypter;

// Files up to kWholeFileLimit bytes are compressed whole (one piece). Larger files are cut into
// blocks of kBlockSize, each deflated on its own on a worker; every block but the last is made
// joinable (MakeDeflateJoinable), so that the blocks follow each other in one deflate stream.
// Both are deflated by libdeflate, which at the same level makes smaller output than zlib in a
// fraction of its time. A block starts without the history of the one before it, which costs
// less the larger the block: on 2 MiB blocks, libdeflate's level 7 makes the benchmark's
// databases smaller than its level 9 does on 1 MiB blocks, in half of its time. A
// file or block whose byte values look random (photos, archives) is deflated only when its
// repeats or the skew of its byte values within parts of it let deflate save a two-hundredth;
// else a whole file is stored and a block put into the stream as stored blocks.
inline constexpr std::int64_t kWholeFileLimit = 2 << 20;
inline constexpr std::int64_t kBlockSize = 2 << 20;

// A file compressed in blocks: opened once, when its first block is planned, and read by the
// blocks' workers. Its size then is the size of the entry; its stamp then tells afterwards
// whether it changed while it was read.
struct TOpenFile {
  std::string path;
  platform::File file;
  std::int64_t size = 0;
  std::int64_t mtime = 0;
  unsigned mode = 0644;
  platform::FileStamp stamp;
};

// Opens a regular file for reading. Throws EInOutError naming the file.
std::shared_ptr<TOpenFile> OpenSourceFile(const std::string& path);
// True when the file's size and change times are still those of its stamp; `now` receives
// them. Throws EInOutError naming the file when they cannot be read.
bool StillAsStamped(const TOpenFile& f, platform::FileStamp& now);
// Reads exactly n bytes at offset; false when the file ends first. Throws EInOutError naming
// the file when it cannot be read.
bool ReadSourceAt(TOpenFile& f, unsigned char* to, std::size_t n, std::int64_t offset);

// Turns the complete raw deflate stream in the first `size` bytes of `stream` (its last block
// marked final, as a compressor ends it) into one that another stream can follow: the final
// bit of its last block is cleared and an empty stored block is appended, which ends it on a
// byte boundary; `stream` is resized to the result. Finding the last block takes one pass over
// the stream's codes, without inflating. False, and `stream` unchanged, when the bytes are no
// complete deflate stream.
bool MakeDeflateJoinable(std::vector<unsigned char>& stream, std::size_t size);

// The error for a file whose content changed while it was read.
[[noreturn]] void ThrowChangedDuringBackup(const std::string& path);

// One piece of work in file order, and its result.
struct TZipPiece {
  std::size_t file = 0;                 // index in the compressor's file list
  bool whole = true;                    // a whole file; else one block of `source`
  bool last = true;                     // the last piece of its file
  std::int64_t offset = 0, length = 0;  // a block's range of the file
  std::shared_ptr<TOpenFile> source;    // a block's file

  // A whole file: `data` is the entry's data as it is written (encrypted when there is a
  // password; deflated or stored as `deflated` says). A block: `data` is its part of the raw
  // deflate stream, not encrypted.
  std::vector<unsigned char> data;
  std::uint32_t crc = 0;  // CRC-32 of the bytes read
  std::int64_t size = 0;  // bytes read
  bool deflated = false;
  std::int64_t mtime = 0;  // a whole file's last-write time and permission bits
  unsigned mode = 0644;
  // A block whose file had become shorter than when it was opened: no data. (A whole file that
  // changes while it is read is read once more, and fails when it changes again.)
  bool shortened = false;
  std::exception_ptr error;
};

struct TZipCompressorFile {
  // Kept by the caller while the compressor lives (the writer's list of entries): a list of
  // 100,000 documents would otherwise hold every path twice.
  const std::string* path = nullptr;
  std::int64_t listedSize = 0;  // decides whole or in blocks
};

class TZipCompressor {
 public:
  // encrypter: keyed with the password, or nullptr for entries without encryption. threads 0:
  // every piece is made on the calling thread, when Next asks for it.
  TZipCompressor(std::vector<TZipCompressorFile> files, const TPkwareEncrypter* encrypter,
                 unsigned threads);
  // Stops the workers; pieces not taken are dropped.
  ~TZipCompressor();
  TZipCompressor(const TZipCompressor&) = delete;
  TZipCompressor& operator=(const TZipCompressor&) = delete;

  // The next piece in file order, complete. While it waits, whileWaiting is called about every
  // 20 ms; on the calling thread alone it is called between the parts of a block. Rethrows the
  // piece's error (EInOutError naming the file, or what whileWaiting threw).
  std::unique_ptr<TZipPiece> Next(const std::function<void()>& whileWaiting);

 private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

}  // namespace drak::zip
