// The traditional PKWARE encryption of ZIP entries, with zlib's CRC table.
#include "core/zip/ZipEncryption.h"

#include <zlib.h>

namespace drak::zip {

namespace {
const z_crc_t* const kCrcTable = get_crc_table();
}

TPkwareEncrypter::TPkwareEncrypter(const std::string& password) {
  for (unsigned char c : password) Update(c);
}

void TPkwareEncrypter::Update(unsigned char plain) {
  FKey0 = static_cast<std::uint32_t>(kCrcTable[(FKey0 ^ plain) & 0xFF]) ^ (FKey0 >> 8);
  FKey1 = (FKey1 + (FKey0 & 0xFF)) * 134775813u + 1;
  FKey2 = static_cast<std::uint32_t>(kCrcTable[(FKey2 ^ (FKey1 >> 24)) & 0xFF]) ^ (FKey2 >> 8);
}

void TPkwareEncrypter::Encrypt(unsigned char* data, std::size_t n) {
  std::uint32_t k0 = FKey0, k1 = FKey1, k2 = FKey2;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t t = (k2 | 2) & 0xFFFF;
    const unsigned char plain = data[i];
    data[i] = plain ^ static_cast<unsigned char>((t * (t ^ 1)) >> 8);
    k0 = static_cast<std::uint32_t>(kCrcTable[(k0 ^ plain) & 0xFF]) ^ (k0 >> 8);
    k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
    k2 = static_cast<std::uint32_t>(kCrcTable[(k2 ^ (k1 >> 24)) & 0xFF]) ^ (k2 >> 8);
  }
  FKey0 = k0, FKey1 = k1, FKey2 = k2;
}

void TPkwareEncrypter::Header(unsigned char* out, unsigned char check, std::mt19937_64& random) {
  for (std::size_t i = 0; i + 1 < kEncryptionHeaderSize; ++i)
    out[i] = static_cast<unsigned char>(random() >> 56);
  out[kEncryptionHeaderSize - 1] = check;
  Encrypt(out, kEncryptionHeaderSize);
}

}  // namespace drak::zip
