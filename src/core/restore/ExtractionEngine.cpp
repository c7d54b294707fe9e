// TExtractionEngine: worker threads extract, one thread flushes in groups, the calling thread
// reports and places in list order.
#include "core/restore/ExtractionEngine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/Errors.h"
#include "core/files/ReplacementFile.h"
#include "platform/File.h"
#include "platform/Threads.h"

namespace drak {

namespace {

// How many entries may be under way at once. Each holds two file handles (its folder and its
// file) until it is placed; the rest of the process keeps a good share of its limit.
std::size_t InFlightLimit() {
  std::size_t handles = platform::OpenFileLimit();
  if (handles == 0) handles = 1024;
  return std::clamp<std::size_t>(handles / 4, 8, 2048);
}

// How many files are flushed at once, each on a thread of its own. A flush of a small new file
// waits for a commit of the file system's journal; flushes that wait together share one
// commit, so the flushes of many small files cost about as much as a few of them, and a large
// file's flush does not hold up the small ones behind it.
constexpr unsigned kFlushers = 8;

std::atomic<std::uint64_t> Flushes{0};

// Places whose handles (a folder and a replaced file each) may wait to be closed; beyond this
// the caller closes them.
constexpr std::size_t kMaxReplacedWaiting = 128;

std::unique_ptr<TReplacementFile> NewFile(const ExtractionTarget& target) {
  auto file = target.dir
                  ? std::make_unique<TReplacementFile>(target.dir, target.folder, target.name)
                  : std::make_unique<TReplacementFile>(target.folder, target.name);
  file->SetNew(target.isNew);
  return file;
}

}  // namespace

struct TExtractionEngine::Job {
  enum class State { Queued, Written, Flushed, Failed };
  ExtractionTarget target;
  std::atomic<int> percent{0};
  // Guarded by Shared::mutex; file belongs to the worker, then the flusher, then the caller,
  // as the state passes it on.
  State state = State::Queued;
  std::unique_ptr<TReplacementFile> file;
  std::exception_ptr error;
};

struct TExtractionEngine::Shared {
  std::mutex mutex;
  std::condition_variable work, flush, done;
  std::deque<Job*> queue;                             // waiting for a worker
  std::vector<Job*> written;                          // waiting for the flusher
  std::vector<TReplacementFile::Leftovers> replaced;  // waiting to be closed
  std::condition_variable release;
  bool stop = false;
  std::atomic<bool> abort{false};
  std::vector<std::thread> threads;
  std::size_t workers = 0;
};

TExtractionEngine::TExtractionEngine(const zip::TZipReader& reader, unsigned workers)
    : FReader(reader), FMaxWorkers(workers ? workers : std::min(platform::AvailableCores(), 32u)) {}

TExtractionEngine::~TExtractionEngine() { Stop(); }

void TExtractionEngine::Stop() noexcept {
  if (!FShared) return;
  {
    std::lock_guard<std::mutex> lock(FShared->mutex);
    FShared->stop = true;
    FShared->abort = true;
  }
  FShared->work.notify_all();
  FShared->flush.notify_all();
  FShared->release.notify_all();
  for (auto& t : FShared->threads) t.join();
  delete FShared;
  FShared = nullptr;
}

void TExtractionEngine::Run(const Handlers& handlers) {
  using Clock = std::chrono::steady_clock;
  using State = Job::State;
  Stop();
  FShared = new Shared;
  Shared& s = *FShared;
  std::deque<std::unique_ptr<Job>> window;  // in list order; the front is being reported
  struct Cleanup {
    TExtractionEngine& engine;
    std::deque<std::unique_ptr<Job>>& window;
    // The threads first: then nothing else touches the jobs, whose files are discarded.
    ~Cleanup() {
      engine.Stop();
      window.clear();
    }
  } cleanup{*this, window};
  for (unsigned i = 0; i < kFlushers; ++i) s.threads.emplace_back([this] { Flusher(); });
  s.threads.emplace_back([this] { Releaser(); });

  const std::size_t limit = InFlightLimit();
  bool more = true;
  std::exception_ptr nextError;  // from `next`: raised once the entries before it are placed
  bool reporting = false;        // the front's progress has begun
  int reported = 0;
  State seen = State::Queued;
  auto lastIdle = Clock::now();

  for (;;) {
    while (more && window.size() < limit) {
      auto job = std::make_unique<Job>();
      try {
        more = handlers.next(job->target);
      } catch (...) {
        nextError = std::current_exception();
        more = false;
      }
      if (!more) break;
      // Entries that only libzip can decode wait for this thread (see TZipEntryDecoder).
      const bool direct = job->target.entry.direct;
      if (direct) {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.queue.push_back(job.get());
      }
      window.push_back(std::move(job));
      if (!direct) continue;
      if (s.workers < FMaxWorkers && s.workers < window.size()) {
        std::shared_ptr<zip::TZipEntryDecoder> decoder = FReader.NewDecoder();
        s.threads.emplace_back([this, decoder] { Worker(*decoder); });
        ++s.workers;
      } else {
        s.work.notify_one();
      }
    }
    if (window.empty()) break;

    Job& head = *window.front();
    State state;
    {
      std::unique_lock<std::mutex> lock(s.mutex);
      s.done.wait_for(lock, std::chrono::milliseconds(10),
                      [&] { return head.state != seen || !head.target.entry.direct; });
      state = head.state;
    }
    seen = state;
    if (!reporting) {
      handlers.progress(head.target.entry.info, 0);
      reporting = true;
      reported = 0;
    }
    if (state == State::Failed) std::rethrow_exception(head.error);
    if (state == State::Queued && !head.target.entry.direct) {
      ExtractHere(head, handlers, reported);
      continue;
    }
    const int percent = state == State::Queued ? head.percent.load(std::memory_order_relaxed) : 100;
    if (percent != reported) {
      handlers.progress(head.target.entry.info, percent);
      reported = percent;
    }
    if (state == State::Flushed) {
      TReplacementFile::Leftovers left;
      head.file->Place(left);
      bool handedOver = false;
      {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.replaced.size() < kMaxReplacedWaiting) {
          s.replaced.push_back(std::move(left));
          handedOver = true;
        }
      }
      if (handedOver)
        s.release.notify_one();
      else
        left = {};  // closed here
      window.pop_front();
      reporting = false;
      if (handlers.placed) handlers.placed();
      seen = State::Queued;
    }
    if (Clock::now() - lastIdle >= std::chrono::milliseconds(20)) {
      if (handlers.idle) handlers.idle();
      lastIdle = Clock::now();
    }
  }
  if (nextError) std::rethrow_exception(nextError);
}

// Extracts and flushes the front entry on the calling thread, reporting its progress as it goes.
void TExtractionEngine::ExtractHere(Job& job, const Handlers& handlers, int& reported) {
  if (!FOwnDecoder) FOwnDecoder = FReader.NewDecoder();
  try {
    auto file = NewFile(job.target);
    auto lastIdle = std::chrono::steady_clock::now();
    FOwnDecoder->Extract(
        job.target.entry, [&](const char* data, std::size_t size) { file->Write(data, size); },
        [&](int percent) {
          if (percent < 100 && percent != reported) {
            handlers.progress(job.target.entry.info, percent);
            reported = percent;
          }
          if (handlers.idle &&
              std::chrono::steady_clock::now() - lastIdle >= std::chrono::milliseconds(20)) {
            handlers.idle();
            lastIdle = std::chrono::steady_clock::now();
          }
        });
    if (job.target.modified) file->SetModified(*job.target.modified);
    file->Flush();
    Flushes.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(FShared->mutex);
    job.file = std::move(file);
    job.state = Job::State::Flushed;
  } catch (...) {
    std::lock_guard<std::mutex> lock(FShared->mutex);
    job.error = std::current_exception();
    job.state = Job::State::Failed;
  }
}

void TExtractionEngine::Worker(zip::TZipEntryDecoder& decoder) {
  Shared& s = *FShared;
  for (;;) {
    Job* job = nullptr;
    {
      std::unique_lock<std::mutex> lock(s.mutex);
      s.work.wait(lock, [&] { return s.stop || !s.queue.empty(); });
      if (s.stop) return;
      job = s.queue.front();
      s.queue.pop_front();
    }
    std::unique_ptr<TReplacementFile> file;
    std::exception_ptr error;
    try {
      file = NewFile(job->target);
      decoder.Extract(
          job->target.entry,
          [&](const char* data, std::size_t size) {
            if (s.abort.load(std::memory_order_relaxed)) throw EAbort();
            file->Write(data, size);
          },
          [job](int percent) { job->percent.store(percent, std::memory_order_relaxed); });
      if (job->target.modified) file->SetModified(*job->target.modified);
      file->StartWriteBack();
    } catch (...) {
      error = std::current_exception();
      file.reset();  // nothing of it is left
    }
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      if (error) {
        job->error = error;
        job->state = Job::State::Failed;
      } else {
        job->file = std::move(file);
        job->state = Job::State::Written;
        s.written.push_back(job);
      }
    }
    if (!error) s.flush.notify_one();
    s.done.notify_all();
  }
}

// Closes the handles of replaced files: a large old file's space is freed at its last close,
// which would otherwise hold up the rename that replaced it.
void TExtractionEngine::Releaser() {
  Shared& s = *FShared;
  for (;;) {
    std::vector<TReplacementFile::Leftovers> handles;
    bool stop = false;
    {
      std::unique_lock<std::mutex> lock(s.mutex);
      s.release.wait(lock, [&] { return s.stop || !s.replaced.empty(); });
      handles.swap(s.replaced);
      stop = s.stop;
    }
    handles.clear();  // closes them
    if (stop) return;
  }
}

void TExtractionEngine::Flusher() {
  Shared& s = *FShared;
  for (;;) {
    std::vector<Job*> group;
    {
      std::unique_lock<std::mutex> lock(s.mutex);
      s.flush.wait(lock, [&] { return s.stop || !s.written.empty(); });
      if (s.stop) return;
      // A share of what waits, so that the other flushers get theirs at the same time.
      const std::size_t take = std::max<std::size_t>(1, s.written.size() / kFlushers);
      const auto end = s.written.begin() + static_cast<std::ptrdiff_t>(take);
      group.assign(s.written.begin(), end);
      s.written.erase(s.written.begin(), end);
      if (!s.written.empty()) s.flush.notify_one();
    }
    std::vector<std::exception_ptr> errors(group.size());
    for (std::size_t i = 0; i < group.size(); ++i) {
      if (s.abort.load(std::memory_order_relaxed)) return;  // the run is being torn down
      try {
        group[i]->file->Flush();
        Flushes.fetch_add(1, std::memory_order_relaxed);
      } catch (...) {
        errors[i] = std::current_exception();
      }
    }
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      for (std::size_t i = 0; i < group.size(); ++i) {
        group[i]->error = errors[i];
        group[i]->state = errors[i] ? Job::State::Failed : Job::State::Flushed;
      }
    }
    s.done.notify_all();
  }
}

void TExtractionEngine::FlushFolders(const std::vector<std::string>& folders) {
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::string failed;
  int failure = 0;
  auto flush = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < folders.size();) {
      const platform::Status st = platform::FlushFolder(folders[i]);
      Flushes.fetch_add(1, std::memory_order_relaxed);
      if (!st) {
        std::lock_guard<std::mutex> lock(mutex);
        if (failed.empty()) {
          failed = folders[i];
          failure = st.Code();
        }
      }
    }
  };
  // One thread for each folder at the most, this one among them.
  const std::size_t threads =
      std::min<std::size_t>(kFlushers, std::max<std::size_t>(folders.size(), 1));
  platform::RunOnThreads(static_cast<unsigned>(threads - 1), flush);
  if (!failed.empty())
    throw EInOutError("De map \"" + failed + "\" kan niet naar de schijf worden geschreven: " +
                      DescribeErrno(failure) + ".");
}

std::uint64_t TExtractionEngine::FlushCount() { return Flushes.load(); }

}  // namespace drak
