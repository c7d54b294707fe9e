// Reading a written archive back in full: the directory read once, every entry checked on
// worker threads that share it, with a decoder each.
#include "core/backup/ArchiveVerify.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <numeric>
#include <thread>

#include "core/zip/ZipCompressor.h"
#include "core/zip/ZipEncryption.h"
#include "core/zip/ZipReader.h"
#include "platform/File.h"
#include "platform/FileCache.h"

namespace drak {

namespace {

// Thrown inside a sink to end an extraction once another worker has failed.
struct TStopped {};

// A large entry that TZipWriter deflated in blocks, each without the history of the one
// before, can be checked in parts: its reader reads the data in order and hands each block's
// part on, and any worker decrypts and decodes a part by itself.
//
// The cipher is one chain through the whole entry (about 100 MB a second), so a part is
// decrypted from the state the writer recorded at its first byte. That state is only a hint
// too: the reader checks that the first part's is the one it reaches itself after the password
// and the encryption header, and the worker of each part that the state after its last byte is
// the next part's. When every link holds, decrypting the entry in one go passes through exactly
// those states, so every part got exactly the bytes it would have got that way.
//
// A part but the last gets an empty final block appended and must then decode to exactly its
// block's size, taking exactly all of its bytes and the appended ones; the last must take
// exactly its bytes; the CRCs of the parts, combined in order, must give the directory's. That
// is as strict as inflating the stream in one go: a part decoded by itself starts without
// history, so a reference back into an earlier part fails it; a reader of the whole stream that
// arrives at a part's first bit decodes the same blocks from there to the same output; a block
// marked final inside a part ends it early, which fails its length (or, running on into the
// appended block, would have to give exactly the right length and still the directory's CRC).
//
// The block lengths are only hints: whatever goes wrong with the parts (a hint that does not
// fit, cipher states that do not link up, a part that does not decode, a CRC that differs),
// the entry is then checked again in one go, and that result and its error count. Parts in
// flight per worker: enough to keep the workers busy on one large entry, few enough that memory
// does not depend on its size.
constexpr std::size_t kPartsPerWorker = 2;
// Waiting parts that one worker takes at once: as many as it decrypts side by side.
constexpr std::size_t kTogether = zip::kDecryptLanes;
// Entries larger than this that are checked in one go are taken first.
constexpr std::uint64_t kAloneFirst = 2u << 20;
// The bytes of small entries a worker reads and decrypts side by side, at most.
constexpr std::uint64_t kAheadBytes = 1u << 20;
// Blocks larger than this are not the writer's; such an entry is checked in one go.
constexpr std::uint32_t kMaxBlockSize = 8u << 20;
constexpr std::uint32_t kMaxBlockCompressed = kMaxBlockSize + (kMaxBlockSize >> 3);
// The writer's blocks must pass, stored ones too (a stored block's deflate stream is a little
// longer than the block), or every large entry would be checked in one go.
static_assert(zip::kBlockSize + zip::kBlockSize / 64 <= kMaxBlockSize);

struct TPartedEntry {
  const zip::ZipEntryData* entry = nullptr;
  const std::vector<zip::TZipBlockLength>* blocks = nullptr;
  // Under the check's lock:
  std::vector<std::uint32_t> crcs;  // of each part's content
  std::size_t handed = 0;           // parts its reader handed on
  std::size_t finished = 0;         // parts decoded (or given up)
  bool reading = false;             // its reader may hand on more
  bool failed = false;              // something did not check out: check it again in one go
  std::int64_t counted = 0;         // bytes its parts added to the progress
};

struct TPart {
  TPartedEntry* entry = nullptr;
  std::size_t block = 0;
  std::vector<unsigned char> bytes;
};

// The hints that fit the entry as the directory describes it; else it is checked in one go.
bool FitsEntry(const zip::TZipEntryBlocks& hint, const zip::ZipEntryData& entry) {
  if (!entry.direct || !entry.deflated || entry.info.isDirectory || hint.blocks.size() < 2)
    return false;
  std::uint64_t size = 0, compressed = entry.info.encrypted ? 12 : 0;
  for (const zip::TZipBlockLength& b : hint.blocks) {
    if (b.size == 0 || b.size > kMaxBlockSize || b.compressed == 0 ||
        b.compressed > kMaxBlockCompressed)
      return false;
    size += b.size;
    compressed += b.compressed;
  }
  return size == entry.info.size && compressed == entry.info.compressedSize;
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// The stored names, in order, against what was added.
void CompareNames(const std::vector<zip::ZipEntryData>& entries,
                  const std::vector<std::string>& expected, const std::string& archivePath) {
  const std::size_t common = std::min(entries.size(), expected.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (entries[i].info.name != expected[i])
      throw zip::EZipDataError("De backup " + archivePath + " bevat op plaats " +
                               std::to_string(i + 1) + " het bestand " +
                               Quoted(entries[i].info.name) + " in plaats van " +
                               Quoted(expected[i]) + ".");
  }
  if (entries.size() < expected.size())
    throw zip::EZipDataError("Het bestand " + Quoted(expected[common]) +
                             " ontbreekt in de backup " + archivePath + ".");
  if (entries.size() > expected.size())
    throw zip::EZipDataError("De backup " + archivePath + " bevat een onverwacht bestand " +
                             Quoted(entries[common].info.name) + ".");
}

}  // namespace

std::int64_t VerifyArchive(
    const std::string& archivePath, const std::string& passwordBytes,
    const std::vector<std::string>* expectedNames,
    const std::function<void(std::int64_t done, std::int64_t total)>& progress, unsigned threads,
    const std::vector<zip::TZipEntryBlocks>* blockLengths) {
  // What the disk gives back, not what the cache kept of the writing: the caller flushed the
  // archive, so its pages can go.
  (void)platform::DropFileCache(archivePath);
  const std::shared_ptr<const zip::TZipDirectory> directory =
      zip::TZipDirectory::Read(archivePath, /*withTimes=*/false);
  if (!directory) {
    // libzip says best what is wrong with an archive whose directory cannot be read.
    zip::TZipReader reader;
    reader.SetFileName(archivePath);
    throw zip::EZipFormatError("De inhoudsopgave van de backup " + archivePath + " is beschadigd.");
  }
  const std::vector<zip::ZipEntryData>& entries = directory->Entries();
  if (expectedNames) CompareNames(entries, *expectedNames, archivePath);

  // Where each entry must end: where the next local header, in the order of the file, or the
  // central directory starts.
  std::vector<std::uint64_t> ends(entries.size(), directory->CentralOffset());
  {
    std::vector<std::size_t> byOffset(entries.size());
    std::iota(byOffset.begin(), byOffset.end(), std::size_t{0});
    std::stable_sort(byOffset.begin(), byOffset.end(), [&](std::size_t a, std::size_t b) {
      return entries[a].headerOffset < entries[b].headerOffset;
    });
    for (std::size_t k = 0; k + 1 < byOffset.size(); ++k)
      ends[byOffset[k]] = entries[byOffset[k + 1]].headerOffset;
  }

  // One unit per entry on top of its bytes, so folders and empty files move the bar too.
  std::int64_t total = 0;
  for (const auto& e : entries) total += static_cast<std::int64_t>(e.info.size) + 1;
  if (progress) progress(0, total);
  if (entries.empty()) return 0;

  // In the order of the file, so that the workers follow the disk as it gives the archive
  // back, but first the large entries that are checked in one go, largest first, so that none
  // of them ends up alone at the end (those in parts spread over every worker).
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});

  // The entries checked in parts, and how many parts there are to spread over the threads.
  std::vector<TPartedEntry> parted;
  std::vector<TPartedEntry*> partedOf(entries.size(), nullptr);
  std::size_t partCount = 0;
  if (blockLengths) {
    parted.reserve(blockLengths->size());  // partedOf points into it
    for (const zip::TZipEntryBlocks& hint : *blockLengths) {
      if (hint.entry >= entries.size() || partedOf[hint.entry] ||
          !FitsEntry(hint, entries[hint.entry]))
        continue;
      TPartedEntry& pe = parted.emplace_back();
      pe.entry = &entries[hint.entry];
      pe.blocks = &hint.blocks;
      pe.crcs.resize(hint.blocks.size());
      partedOf[hint.entry] = &pe;
      partCount += hint.blocks.size();
    }
  }

  const auto alone = [&](std::size_t i) {
    return !partedOf[i] && entries[i].info.compressedSize > kAloneFirst;
  };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (alone(a) != alone(b)) return alone(a);
    if (alone(a)) return entries[a].info.compressedSize > entries[b].info.compressedSize;
    return entries[a].headerOffset < entries[b].headerOffset;
  });

  if (threads == 0) threads = platform::AvailableCores();
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, entries.size() + partCount));

  std::atomic<std::size_t> next{0};
  std::atomic<std::int64_t> done{0};
  std::atomic<bool> stop{false};
  std::mutex lock;
  std::condition_variable wake;
  unsigned running = threads;
  std::exception_ptr failure;
  // Under lock: the parts waiting for a worker, those read and not yet decoded, and the
  // workers that are reading an entry in parts.
  std::condition_variable partsCv;
  std::deque<TPart> waiting;
  std::size_t inFlight = 0, readers = 0;
  const std::size_t inFlightLimit = kPartsPerWorker * threads;

  auto entryDone = [&] {
    done.fetch_add(1, std::memory_order_relaxed);
    wake.notify_one();
  };

  auto worker = [&] {
    // Entries in parts that did not check out, to be checked again in one go on this thread.
    std::vector<TPartedEntry*> again;
    try {
      const auto decoder = zip::TZipEntryDecoder::Open(archivePath, passwordBytes);
      zip::TDeflatePartDecoder partDecoder;

      // Once every part of an entry is decoded and its reader is done.
      auto finishParted = [&](TPartedEntry& pe) {
        if (stop.load()) return;
        bool good = !pe.failed && pe.handed == pe.blocks->size();
        if (good) {
          uLong crc = pe.crcs[0];
          for (std::size_t i = 1; i < pe.crcs.size(); ++i)
            crc = crc32_combine(crc, pe.crcs[i], static_cast<z_off_t>((*pe.blocks)[i].size));
          good = static_cast<std::uint32_t>(crc) == pe.entry->info.crc;
        }
        if (good)
          entryDone();
        else
          again.push_back(&pe);
      };

      // Decrypts the parts side by side, then decodes each.
      std::vector<TPart> taken;
      std::vector<zip::TPartToDecrypt> decrypting;
      std::vector<char> skipped;
      auto decodeParts = [&](std::vector<TPart>& parts) {
        skipped.assign(parts.size(), 0);
        {
          std::lock_guard<std::mutex> guard(lock);
          for (std::size_t i = 0; i < parts.size(); ++i) skipped[i] = parts[i].entry->failed;
        }
        decrypting.clear();
        for (std::size_t i = 0; i < parts.size(); ++i)
          if (!skipped[i] && parts[i].entry->entry->info.encrypted)
            decrypting.push_back({&parts[i].bytes, parts[i].entry->blocks, parts[i].block});
        if (!stop.load()) zip::DecryptParts(decrypting.data(), decrypting.size());
        std::size_t decrypted = 0;
        for (std::size_t i = 0; i < parts.size(); ++i) {
          TPart& part = parts[i];
          TPartedEntry& pe = *part.entry;
          const zip::TZipBlockLength& block = (*pe.blocks)[part.block];
          const bool linked =
              skipped[i] || !pe.entry->info.encrypted || decrypting[decrypted++].linked;
          std::uint32_t crc = 0;
          const bool good =
              !skipped[i] && !stop.load() && linked &&
              partDecoder.Decode(part.bytes, part.block + 1 == pe.blocks->size(), block.size, crc);
          std::vector<unsigned char>().swap(part.bytes);
          if (good) done.fetch_add(block.size, std::memory_order_relaxed);
          bool last;
          {
            std::lock_guard<std::mutex> guard(lock);
            --inFlight;
            ++pe.finished;
            if (good) {
              pe.crcs[part.block] = crc;
              pe.counted += block.size;
            } else {
              pe.failed = true;
            }
            last = !pe.reading && pe.finished == pe.handed;
          }
          partsCv.notify_all();
          if (last) finishParted(pe);
        }
        parts.clear();
      };

      // Takes waiting parts (up to kTogether) and decodes them; false when none is waiting.
      auto decodeWaiting = [&](std::unique_lock<std::mutex>& guard) {
        if (waiting.empty()) return false;
        while (!waiting.empty() && taken.size() < kTogether) {
          taken.push_back(std::move(waiting.front()));
          waiting.pop_front();
        }
        guard.unlock();
        decodeParts(taken);
        guard.lock();
        return true;
      };

      auto readInParts = [&](TPartedEntry& pe) {
        {
          std::lock_guard<std::mutex> guard(lock);
          ++readers;
          pe.reading = true;
        }
        const bool all = decoder->ReadParts(
            *pe.entry, *pe.blocks, [&](std::size_t block, std::vector<unsigned char>&& bytes) {
              std::unique_lock<std::mutex> guard(lock);
              // No room: decode a waiting part here, or wait until another worker did.
              while (!stop.load() && !pe.failed && inFlight >= inFlightLimit)
                if (!decodeWaiting(guard)) partsCv.wait_for(guard, std::chrono::milliseconds(20));
              if (stop.load() || pe.failed) return false;
              waiting.push_back({&pe, block, std::move(bytes)});
              ++inFlight;
              ++pe.handed;
              guard.unlock();
              partsCv.notify_one();
              return true;
            });
        bool last;
        {
          std::lock_guard<std::mutex> guard(lock);
          --readers;
          pe.reading = false;
          if (!all) pe.failed = true;
          last = pe.finished == pe.handed;
        }
        partsCv.notify_all();
        if (last) finishParted(pe);
      };

      // Checks an entry in one go; the bytes its parts already counted are not counted again.
      auto checkWhole = [&](const zip::ZipEntryData& entry, std::int64_t counted) {
        std::int64_t seen = 0;
        decoder->Extract(entry,
                         [&](const char*, std::size_t n) {
                           if (stop.load(std::memory_order_relaxed)) throw TStopped{};
                           const std::int64_t before = seen;
                           seen += static_cast<std::int64_t>(n);
                           const std::int64_t add = seen - std::max(before, counted);
                           if (add > 0) done.fetch_add(add, std::memory_order_relaxed);
                         },
                         {});
        entryDone();
      };

      for (;;) {
        if (stop.load()) break;
        if (!again.empty()) {
          TPartedEntry& pe = *again.back();
          again.pop_back();
          checkWhole(*pe.entry, pe.counted);
          continue;
        }
        {
          // Parts first: they hold memory, and they spread a large entry over every worker.
          std::unique_lock<std::mutex> guard(lock);
          if (decodeWaiting(guard)) continue;
        }
        if (std::size_t k = next.load(); k < order.size()) {
          // Small encrypted entries that follow each other in the order are taken together,
          // their decryption side by side.
          std::size_t count = 0;
          do {
            count = zip::TZipEntryDecoder::AheadCount(
                order.size() - k, kAheadBytes, [&](std::size_t i) -> const zip::ZipEntryData* {
                  const std::size_t index = order[k + i];
                  return partedOf[index] ? nullptr : &entries[index];
                });
          } while (k < order.size() && !next.compare_exchange_weak(k, k + count));
          if (k < order.size()) {
            if (count > 1) {
              const zip::ZipEntryData* batch[zip::TZipEntryDecoder::kAheadEntries];
              for (std::size_t i = 0; i < count; ++i) batch[i] = &entries[order[k + i]];
              decoder->DecryptAhead(batch, count);
            }
            for (std::size_t i = 0; i < count && !stop.load(); ++i) {
              const std::size_t index = order[k + i];
              decoder->CheckLocalHeader(entries[index], ends[index]);
              if (partedOf[index])
                readInParts(*partedOf[index]);
              else
                checkWhole(entries[index], 0);
            }
            continue;
          }
        }
        // No entry left: help with the parts while any entry is still being read.
        std::unique_lock<std::mutex> guard(lock);
        partsCv.wait_for(guard, std::chrono::milliseconds(20),
                         [&] { return stop.load() || !waiting.empty() || readers == 0; });
        if (waiting.empty() && readers == 0) break;
      }
    } catch (const TStopped&) {
    } catch (...) {
      std::lock_guard<std::mutex> guard(lock);
      if (!failure) failure = std::current_exception();
      stop = true;
    }
    partsCv.notify_all();
    std::lock_guard<std::mutex> guard(lock);
    --running;
    wake.notify_one();
  };

  std::vector<std::thread> pool;
  struct JoinOnExit {
    std::vector<std::thread>& pool;
    std::atomic<bool>& stop;
    ~JoinOnExit() {
      stop = true;  // a progress handler that throws ends the workers too
      for (auto& t : pool)
        if (t.joinable()) t.join();
    }
  } joiner{pool, stop};
  for (unsigned i = 0; i < threads; ++i) pool.emplace_back(worker);

  // The calling thread reports progress, so a window it belongs to stays alive.
  for (;;) {
    bool finished;
    {
      std::unique_lock<std::mutex> guard(lock);
      wake.wait_for(guard, std::chrono::milliseconds(20));
      finished = running == 0;
    }
    if (finished) break;
    if (progress) progress(done.load(), total);
  }
  for (auto& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
  if (progress) progress(total, total);
  return static_cast<std::int64_t>(entries.size());
}

}  // namespace drak
