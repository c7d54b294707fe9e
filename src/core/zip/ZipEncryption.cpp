// The traditional PKWARE encryption of ZIP entries, with zlib's CRC table.
#include "core/zip/ZipEncryption.h"

#include <zlib.h>

namespace drak::zip {

namespace {

const z_crc_t* const kCrcTable = get_crc_table();

// Moves the keys on by one plaintext byte.
inline void Update(std::uint32_t& k0, std::uint32_t& k1, std::uint32_t& k2, unsigned char plain) {
  k0 = static_cast<std::uint32_t>(kCrcTable[(k0 ^ plain) & 0xFF]) ^ (k0 >> 8);
  k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
  k2 = static_cast<std::uint32_t>(kCrcTable[(k2 ^ (k1 >> 24)) & 0xFF]) ^ (k2 >> 8);
}

// The byte of key stream that the next byte is combined with.
inline unsigned char StreamByte(std::uint32_t k2) {
  const std::uint32_t t = (k2 | 2) & 0xFFFF;
  return static_cast<unsigned char>((t * (t ^ 1)) >> 8);
}

TPkwareKeys KeyedWith(const std::string& password) {
  TPkwareKeys keys;
  for (unsigned char c : password) Update(keys.key0, keys.key1, keys.key2, c);
  return keys;
}

}  // namespace

TPkwareEncrypter::TPkwareEncrypter(const std::string& password) : FKeys(KeyedWith(password)) {}

void TPkwareEncrypter::Encrypt(unsigned char* data, std::size_t n) {
  std::uint32_t k0 = FKeys.key0, k1 = FKeys.key1, k2 = FKeys.key2;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char plain = data[i];
    data[i] = plain ^ StreamByte(k2);
    Update(k0, k1, k2, plain);
  }
  FKeys = {k0, k1, k2};
}

void TPkwareEncrypter::Header(unsigned char* out, unsigned char check, std::mt19937_64& random) {
  for (std::size_t i = 0; i + 1 < kEncryptionHeaderSize; ++i)
    out[i] = static_cast<unsigned char>(random() >> 56);
  out[kEncryptionHeaderSize - 1] = check;
  Encrypt(out, kEncryptionHeaderSize);
}

TPkwareDecrypter::TPkwareDecrypter(const std::string& password) : FKeys(KeyedWith(password)) {}

void TPkwareDecrypter::Decrypt(unsigned char* data, std::size_t n) {
  std::uint32_t k0 = FKeys.key0, k1 = FKeys.key1, k2 = FKeys.key2;
  for (std::size_t i = 0; i < n; ++i) {
    const auto plain = static_cast<unsigned char>(data[i] ^ StreamByte(k2));
    data[i] = plain;
    Update(k0, k1, k2, plain);
  }
  FKeys = {k0, k1, k2};
}

}  // namespace drak::zip
