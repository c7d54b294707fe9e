// Reading a written archive back in full: the directory read once, every entry checked on
// worker threads that share it, with a decoder each.
#include "core/backup/ArchiveVerify.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <numeric>
#include <thread>

#include "core/zip/ZipReader.h"
#include "platform/File.h"
#include "platform/FileCache.h"

namespace drak {

namespace {

// Thrown inside a sink to end an extraction once another worker has failed.
struct TStopped {};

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
    const std::function<void(std::int64_t done, std::int64_t total)>& progress, unsigned threads) {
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

  // Largest first, so that one big database does not end up alone at the end.
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return entries[a].info.size > entries[b].info.size;
  });

  if (threads == 0) threads = platform::AvailableCores();
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, entries.size()));

  std::atomic<std::size_t> next{0};
  std::atomic<std::int64_t> done{0};
  std::atomic<bool> stop{false};
  std::mutex lock;
  std::condition_variable wake;
  unsigned running = threads;
  std::exception_ptr failure;

  auto worker = [&] {
    try {
      const auto decoder = zip::TZipEntryDecoder::Open(archivePath, passwordBytes);
      for (;;) {
        const std::size_t k = next.fetch_add(1);
        if (k >= order.size() || stop.load()) break;
        const zip::ZipEntryData& entry = entries[order[k]];
        decoder->CheckLocalHeader(entry, ends[order[k]]);
        decoder->Extract(entry,
                         [&](const char*, std::size_t n) {
                           if (stop.load(std::memory_order_relaxed)) throw TStopped{};
                           done.fetch_add(static_cast<std::int64_t>(n), std::memory_order_relaxed);
                         },
                         {});
        done.fetch_add(1, std::memory_order_relaxed);
        wake.notify_one();
      }
    } catch (const TStopped&) {
    } catch (...) {
      std::lock_guard<std::mutex> guard(lock);
      if (!failure) failure = std::current_exception();
      stop = true;
    }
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
