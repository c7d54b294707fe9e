// How the writer cut the deflate stream of a large file into blocks, for the check after
// writing, which can then decode the blocks apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/zip/ZipEncryption.h"

namespace drak::zip {

// One block: the bytes of its part of the entry's deflate stream (as joined, not counting the
// encryption header) and the bytes of content it gives; in an encrypted entry also the state
// the cipher had at its first byte, from which the part decrypts by itself.
struct TZipBlockLength {
  std::uint32_t compressed = 0;
  std::uint32_t size = 0;
  TPkwareKeys keys;
};

// The blocks of one entry, in order; `entry` is its index in the archive (and in the writer's
// list of entries).
struct TZipEntryBlocks {
  std::size_t entry = 0;
  std::vector<TZipBlockLength> blocks;
};

}  // namespace drak::zip
