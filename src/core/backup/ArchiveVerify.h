// Reading a written archive back in full before anyone relies on it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/zip/ZipBlockLengths.h"

namespace drak {

// Reads every entry back with the password bytes: decrypts, inflates, checks CRC-32 and size;
// with expectedNames (in order) also compares the stored names. `progress(done, total)` is
// called on the calling thread as entries finish, often enough to pump a window (also while a
// large entry is still being read). done and total count units of work: the uncompressed bytes
// plus one per entry, so done / total follows the time the check takes. threads 0 = one per
// core. Returns the number of entries checked. Throws EZipDataError / EZipPasswordError /
// EZipFormatError with a Dutch message naming the entry.
//
// blockLengths (TZipWriter::BlockLengths of the writer that wrote the archive: the lengths of
// the blocks and the cipher's state at each) lets the large entries be decrypted and decoded in
// parts on all threads at once. They are only hints: an entry whose parts do not check out is
// checked again in one go, and that decides, so the result and the error are those of a check
// without them.
std::int64_t VerifyArchive(
    const std::string& archivePath, const std::string& passwordBytes,
    const std::vector<std::string>* expectedNames,
    const std::function<void(std::int64_t done, std::int64_t total)>& progress,
    unsigned threads = 0, const std::vector<zip::TZipEntryBlocks>* blockLengths = nullptr);

}  // namespace drak
