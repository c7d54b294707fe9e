// The traditional PKWARE encryption of ZIP entries: the writer's encrypter and the reader's
// decrypter, and the cipher's state between two bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

namespace drak::zip {

// Bytes the encryption puts in front of an entry's data.
inline constexpr std::size_t kEncryptionHeaderSize = 12;

// The cipher's whole state: its three keys. Every byte that passes (as plaintext) moves it on;
// from the state at some byte of an entry, the rest of the entry decrypts without anything
// before it. Default: the state before the password.
struct TPkwareKeys {
  std::uint32_t key0 = 0x12345678u;
  std::uint32_t key1 = 0x23456789u;
  std::uint32_t key2 = 0x34567890u;
  friend bool operator==(const TPkwareKeys&, const TPkwareKeys&) = default;
};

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
  // The state the next byte is encrypted with.
  TPkwareKeys Keys() const { return FKeys; }

 private:
  TPkwareKeys FKeys;
};

// The same cipher, decrypting. Copies are independent.
class TPkwareDecrypter {
 public:
  // Keyed with the password; the entry's 12-byte header comes next.
  explicit TPkwareDecrypter(const std::string& password);
  // Starting at the byte the cipher had reached this state at.
  explicit TPkwareDecrypter(const TPkwareKeys& keys) : FKeys(keys) {}

  // Decrypts n bytes in place.
  void Decrypt(unsigned char* data, std::size_t n);
  // The state the next byte is decrypted with.
  TPkwareKeys Keys() const { return FKeys; }

 private:
  TPkwareKeys FKeys;
};

// One stream of a batch that DecryptTogether decrypts: `size` bytes at `data`, in place, with
// `decrypter` (which moves on as Decrypt would move it).
struct TDecryptJob {
  TPkwareDecrypter* decrypter = nullptr;
  unsigned char* data = nullptr;
  std::size_t size = 0;
};

// The streams DecryptTogether decrypts at once.
inline constexpr std::size_t kDecryptLanes = 4;

// Decrypts independent streams (entries, or parts from their recorded states) side by side:
// each byte of one stream waits on the one before, so a single stream leaves the processor
// idle most of the time, and four of them interleaved go about three times as fast. Every
// stream comes out exactly as its own Decrypt call would give it.
void DecryptTogether(TDecryptJob* jobs, std::size_t count);

}  // namespace drak::zip
