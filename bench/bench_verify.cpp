// Times the check that a backup makes of its own archive: a whole backup through TBackupRun
// (which ends with the check), the check alone (VerifyArchive) on that archive as `drak-cli
// verify` makes it, the check alone as the backup makes it (with the writer's block lengths, on
// an archive of the same files written by TZipWriter), and Info-ZIP `unzip -t`, which a user
// would otherwise run to test the archive.
//
//   bench_verify [folder]   (default $DRAK_BENCH_DIR, else /tmp/drak-bench)
//
// The generated data folder is kept in the folder and reused by later runs; this benchmark
// writes only below folder/verify.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchData.h"
#include "core/backup/ArchiveVerify.h"
#include "core/zip/ZipWriter.h"

namespace fs = std::filesystem;
using namespace drak;

namespace {

template <class F>
double Seconds(F work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const char* env = std::getenv("DRAK_BENCH_DIR");
  const std::string root = argc > 1 ? argv[1] : env ? env : "/tmp/drak-bench";
  fs::create_directories(root);
  std::printf("Generating or reusing the data folder in %s ...\n", root.c_str());
  const auto data = bench::MakeBenchData(root);
  std::printf("Data folder: %lld files, %.1f MB\n", static_cast<long long>(data.files),
              static_cast<double>(data.bytes) / 1048576.0);

  const std::string out = root + "/verify/out", temp = root + "/verify/temp/";
  fs::remove_all(root + "/verify");
  fs::create_directories(out);
  fs::create_directories(temp);
  const std::string archive = out + "/Ours.zip";
  const std::string password = "Wendakor#58!bench";

  // The same files written by TZipWriter, whose block lengths the hinted check uses.
  const std::string hinted = out + "/Blocks.zip";
  std::vector<zip::TZipEntryBlocks> blocks;
  {
    zip::TZipWriter w;
    w.SetFileName(hinted);
    w.SetPassword(password);
    w.SetBaseDirectory(data.dataFolder);
    w.SetRecurse(true);
    w.AddFiles("*.*", zip::faAnyFile);
    w.Save();
    blocks = w.BlockLengths();
  }
  std::printf("Written with TZipWriter: %zu files in blocks\n", blocks.size());

  double backup = 0, check = 0, checkHinted = 0, unzip = 0;
  std::int64_t entries = 0;
  bool ok = true;
  for (int round = 0; round < 3; ++round) {
    fs::remove(archive);
    bool done = false;
    const double b =
        Seconds([&] { done = bench::RunBenchBackup(data.dataFolder, out, "Ours", "bench", temp); });
    double c = 0;
    try {
      c = Seconds([&] { entries = VerifyArchive(archive, password, nullptr, {}); });
    } catch (const std::exception& e) {
      std::printf("VerifyArchive failed: %s\n", e.what());
      ok = false;
    }
    double h = 0;
    try {
      h = Seconds([&] { VerifyArchive(hinted, password, nullptr, {}, 0, &blocks); });
    } catch (const std::exception& e) {
      std::printf("VerifyArchive with block lengths failed: %s\n", e.what());
      ok = false;
    }
    int unzipStatus = 0;
    const double u = Seconds([&] {
      unzipStatus =
          std::system(("unzip -qq -t -P '" + password + "' '" + archive + "' >/dev/null").c_str());
    });
    ok = ok && done && unzipStatus == 0;
    std::printf(
        "round %d: backup %.2f s (%s), check %.2f s, with block lengths %.2f s, unzip -t %.2f s "
        "(exit %d)\n",
        round + 1, b, done ? "ok" : "FAILED", c, h, u, unzipStatus);
    if (round == 0 || b < backup) backup = b;
    if (round == 0 || c < check) check = c;
    if (round == 0 || h < checkHinted) checkHinted = h;
    if (round == 0 || u < unzip) unzip = u;
  }

  std::printf("\nentries: %lld   archive: %.1f MB\n", static_cast<long long>(entries),
              static_cast<double>(fs::file_size(archive)) / 1048576.0);
  std::printf("%-34s %8.2f s\n", "backup (TBackupRun, with check)", backup);
  std::printf("%-34s %8.2f s\n", "check alone (VerifyArchive)", check);
  std::printf("%-34s %8.2f s\n", "check alone, with block lengths", checkHinted);
  std::printf("%-34s %8.2f s\n", "unzip -t", unzip);
  std::printf(
      "\nshare of the check in the backup's wall time: %.1f %%   check/unzip -t wall ratio: "
      "%.3f\n",
      100.0 * check / backup, check / unzip);
  return ok ? 0 : 1;
}
