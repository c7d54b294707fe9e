// The traditional PKWARE encryption of ZIP entries, with zlib's CRC table.
#include "core/zip/ZipEncryption.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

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

namespace {

// Decrypts the first n bytes of L streams in lock step: L independent chains that the
// processor works on at once.
template <std::size_t L>
void DecryptLanes(TDecryptJob* const* lanes, const std::size_t* at, std::size_t n) {
  std::uint32_t k0[L], k1[L], k2[L];
  unsigned char* data[L];
  for (std::size_t j = 0; j < L; ++j) {
    const TPkwareKeys keys = lanes[j]->decrypter->Keys();
    k0[j] = keys.key0;
    k1[j] = keys.key1;
    k2[j] = keys.key2;
    data[j] = lanes[j]->data + at[j];
  }
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < L; ++j) {
      const auto plain = static_cast<unsigned char>(data[j][i] ^ StreamByte(k2[j]));
      data[j][i] = plain;
      Update(k0[j], k1[j], k2[j], plain);
    }
  }
  for (std::size_t j = 0; j < L; ++j)
    *lanes[j]->decrypter = TPkwareDecrypter(TPkwareKeys{k0[j], k1[j], k2[j]});
}

}  // namespace

void DecryptTogether(TDecryptJob* jobs, std::size_t count) {
  constexpr std::size_t kLanes = kDecryptLanes;
  // Longest first: a stream that is left over at the end is decrypted alone, so the one left
  // should be short.
  std::vector<TDecryptJob*> queue;
  queue.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    if (jobs[i].size > 0) queue.push_back(&jobs[i]);
  std::stable_sort(queue.begin(), queue.end(),
                   [](const TDecryptJob* a, const TDecryptJob* b) { return a->size > b->size; });
  // The streams in the lanes and how far each is; four at a time for as long as the shortest
  // of them lasts, then the next one takes the place of each that is done.
  std::size_t next = 0, active = 0;
  TDecryptJob* lanes[kLanes];
  std::size_t at[kLanes];
  for (;;) {
    while (active < kLanes && next < queue.size()) {
      lanes[active] = queue[next++];
      at[active++] = 0;
    }
    if (active == 0) return;
    if (active == 1) {
      lanes[0]->decrypter->Decrypt(lanes[0]->data + at[0], lanes[0]->size - at[0]);
      active = 0;
      continue;
    }
    std::size_t n = lanes[0]->size - at[0];
    for (std::size_t j = 1; j < active; ++j) n = std::min(n, lanes[j]->size - at[j]);
    switch (active) {
      case 2:
        DecryptLanes<2>(lanes, at, n);
        break;
      case 3:
        DecryptLanes<3>(lanes, at, n);
        break;
      default:
        DecryptLanes<4>(lanes, at, n);
        break;
    }
    std::size_t kept = 0;
    for (std::size_t j = 0; j < active; ++j) {
      at[j] += n;
      if (at[j] < lanes[j]->size) {
        lanes[kept] = lanes[j];
        at[kept++] = at[j];
      }
    }
    active = kept;
  }
}

}  // namespace drak::zip
