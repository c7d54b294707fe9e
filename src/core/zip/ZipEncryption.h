// The traditional PKWARE encryption of ZIP entries, writing side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

namespace drak::zip {

// Bytes the encryption puts in front of an entry's data.
inline constexpr std::size_t kEncryptionHeaderSize = 12;

// The stream cipher, keyed with the password. Copies are independent: one keyed instance can
// be copied for every entry.
class TPkwareEncrypter {
 public:
  explicit TPkwareEncrypter(const std::string& password);

  // Writes the encrypted 12-byte header into out: eleven random bytes and the check byte that
  // readers compare to decide whether the password is right (the CRC's high byte, or with a
  // data descriptor the high byte of the DOS time).
  void Header(unsigned char* out, unsigned char check, std::mt19937_64& random);
  // Encrypts n bytes in place.
  void Encrypt(unsigned char* data, std::size_t n);

 private:
  void Update(unsigned char plain);
  std::uint32_t FKey0 = 0x12345678u, FKey1 = 0x23456789u, FKey2 = 0x34567890u;
};

}  // namespace drak::zip
