// Times MeasureFolder against `find DIR -printf '%s %T@\n'` on one generated tree of 100,000
// files in nested folders, in the same run, and prints both times and their ratio.
//
// Usage: bench_measure_folder [files] [rounds]
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/install/DataFolder.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// 20 top folders, 10 sub-folders each, the files spread evenly over the 200 leaves.
std::int64_t MakeTree(const std::string& root, int files) {
  constexpr int kTop = 20, kSub = 10;
  std::int64_t bytes = 0;
  // Rounds up so that the 200 leaves can hold every file: 100,000 files give 500 per leaf. With
  // 250 files it gives 2, so the first 125 leaves take them all and the made < files tests keep
  // the remaining folders from being created.
  const int perLeaf = (files + kTop * kSub - 1) / (kTop * kSub);
  int made = 0;
  for (int t = 0; t < kTop && made < files; ++t) {
    for (int s = 0; s < kSub && made < files; ++s) {
      const std::string leaf = root + "/map" + std::to_string(t) + "/sub" + std::to_string(s);
      fs::create_directories(leaf);
      for (int f = 0; f < perLeaf && made < files; ++f, ++made) {
        // Sizes cycle from 0 to 96 bytes, so the tree also holds empty files, and the sum is known
        // without asking the file system.
        const std::string body(static_cast<std::size_t>(made % 97), 'x');
        std::ofstream(leaf + "/bestand" + std::to_string(f) + ".dat", std::ios::binary) << body;
        bytes += static_cast<std::int64_t>(body.size());
      }
    }
  }
  return bytes;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  drak::test::TempDir tmp;
  const std::string root = tmp / "boom";

  const auto t0 = Clock::now();
  const std::int64_t bytes = MakeTree(root, files);
  std::printf("tree: %d files, %lld bytes, made in %.2f s\n", files, static_cast<long long>(bytes),
              Seconds(Clock::now() - t0));

  // The doubled backslash leaves \n for find itself to expand, and /dev/null keeps terminal output
  // out of the timing.
  const std::string findCommand =
      "find " + drak::test::ShellQuote(root) + " -printf '%s %T@\\n' > /dev/null";
  // Warm the caches for both.
  if (std::system(findCommand.c_str()) != 0) {
    std::fprintf(stderr, "find failed\n");
    return 1;
  }
  drak::FolderMeasure m = drak::MeasureFolder(root);
  // Must match exactly: the expected sum holds file contents only, so a folder's own size may not
  // be counted in totalSize.
  if (m.totalSize != bytes) {
    std::fprintf(stderr, "MeasureFolder gave %lld bytes, expected %lld\n",
                 static_cast<long long>(m.totalSize), static_cast<long long>(bytes));
    return 1;
  }

  std::vector<double> ours, theirs;
  // Runs on over all rounds, hence the division by rounds when it is printed.
  long long hookCalls = 0;
  for (int r = 0; r < rounds; ++r) {
    auto a = Clock::now();
    m = drak::MeasureFolder(root, [&] { ++hookCalls; });
    ours.push_back(Seconds(Clock::now() - a));
    a = Clock::now();
    // This time includes starting a shell and find, while MeasureFolder runs inside this process.
    if (std::system(findCommand.c_str()) != 0) return 1;
    theirs.push_back(Seconds(Clock::now() - a));
  }
  std::sort(ours.begin(), ours.end());
  std::sort(theirs.begin(), theirs.end());
  // Needs the sorted lists. Five rounds take index 2, the middle one; four also take index 2, the
  // slower of the two middle times.
  const double mo = ours[ours.size() / 2], mt = theirs[theirs.size() / 2];
  std::printf("entries counted: %lld (hook calls per round: %lld)\n",
              static_cast<long long>(m.entryCount), hookCalls / rounds);
  std::printf("MeasureFolder (with hook): median %.4f s, best %.4f s\n", mo, ours.front());
  std::printf("find -printf '%%s %%T@':    median %.4f s, best %.4f s\n", mt, theirs.front());
  // Below 1 means MeasureFolder was faster: 0.05 s against 0.10 s prints 0.50.
  std::printf("ratio MeasureFolder / find: %.2f (median), %.2f (best)\n", mo / mt,
              ours.front() / theirs.front());
  return 0;
}
