// Times a backup through TBackupRun against Info-ZIP `zip -9 -e` of the same entries.
//
//   bench_backup [folder]   (default $DRAK_BENCH_DIR, else /tmp/drak-bench)
//
// The generated data folder is kept in the folder and reused by later runs. Each side runs in a
// child process of its own, so wait4's rusage gives its CPU time and peak memory alone.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchData.h"
#include "core/Archive.h"
#include "core/zip/ZipWriter.h"

namespace fs = std::filesystem;
using namespace drak;

namespace {

struct Result {
  double wall = 0, cpu = 0, peakMB = 0;
  std::int64_t size = 0;
  int status = -1;
};

// Runs the child set up by `child` (which must exec or _exit) and measures it.
template <class F>
Result Measure(F child, const std::string& archive) {
  Result r;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    child();
    ::_exit(127);
  }
  int status = 0;
  rusage ru{};
  ::wait4(pid, &status, 0, &ru);
  r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
          static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  r.peakMB = static_cast<double>(ru.ru_maxrss) / 1024.0;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::error_code ec;
  r.size = static_cast<std::int64_t>(fs::file_size(archive, ec));
  return r;
}

void ReadAllFiles(const std::string& folder) {
  std::vector<char> buf(1 << 20);
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    std::ifstream f(e.path(), std::ios::binary);
    while (f.read(buf.data(), static_cast<std::streamsize>(buf.size())) || f.gcount() > 0) {
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--child-drak")
    return bench::RunBenchBackup(argv[2], argv[3], argv[4], "bench", argv[5]) ? 0 : 1;

  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const char* env = std::getenv("DRAK_BENCH_DIR");
  const std::string root = argc > 1 ? argv[1] : env ? env : "/tmp/drak-bench";
  fs::create_directories(root);
  std::printf("Generating or reusing the data folder in %s ...\n", root.c_str());
  const auto data = bench::MakeBenchData(root);
  std::printf("Data folder: %lld files, %.1f MB\n", static_cast<long long>(data.files),
              static_cast<double>(data.bytes) / 1048576.0);

  // The same entries for zip: a staging folder of hard links in archive order.
  const std::string stage = root + "/stage", out = root + "/out", temp = root + "/temp/";
  fs::remove_all(stage);
  fs::remove_all(out);
  fs::remove_all(temp);
  fs::create_directories(stage);
  fs::create_directories(out);
  fs::create_directories(temp);
  bench::detail::WriteBytes(stage + "/DRAK.ini",
                            "[Main]\r\nComputerNaam=BENCH\r\nAangemaakt=15-12-2014 10:19:05.042\r\n"
                            "Bestandsnaam=" +
                                out +
                                "/Ours.zip\r\nLicentiecode=BENCH-0001\r\n"
                                "[Files]\r\nBronMap=" +
                                data.dataFolder + "\r\nOmvang=\r\nAantal=\r\n");
  zip::TZipWriter lister;
  AddBackupEntries(lister, stage, data.dataFolder);
  {
    std::ofstream list(root + "/entries.txt", std::ios::trunc);
    for (const auto& e : lister.Entries()) {
      list << e.storedName << "\n";
      if (e.storedName == "DRAK.ini") continue;
      const std::string target = stage + "/" + e.storedName;
      if (e.folder)
        fs::create_directories(target);
      else {
        fs::create_directories(fs::path(target).parent_path());
        fs::create_hard_link(e.diskPath, target);
      }
    }
  }
  std::printf("Entries: %zu\n", lister.Count());
  ReadAllFiles(data.dataFolder);  // both sides start with the files in the page cache

  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string ours = out + "/Ours.zip", theirs = out + "/zip.zip";
  const std::string password = "Wendakor#58!bench";
  Result best[2];
  for (int round = 0; round < 2; ++round) {
    fs::remove(ours);
    Result a = Measure(
        [&] {
          ::execl(self.c_str(), self.c_str(), "--child-drak", data.dataFolder.c_str(), out.c_str(),
                  "Ours", temp.c_str(), static_cast<char*>(nullptr));
        },
        ours);
    fs::remove(theirs);
    Result b = Measure(
        [&] {
          if (::chdir(stage.c_str()) != 0) ::_exit(126);
          const int fd = ::open((root + "/entries.txt").c_str(), O_RDONLY);
          ::dup2(fd, 0);
          ::execlp("zip", "zip", "-q", "-9", "-e", "-P", password.c_str(), theirs.c_str(), "-@",
                   static_cast<char*>(nullptr));
        },
        theirs);
    std::printf("round %d: DRAK %.2f s (exit %d), zip %.2f s (exit %d)\n", round + 1, a.wall,
                a.status, b.wall, b.status);
    if (round == 0 || a.wall < best[0].wall) best[0] = a;
    if (round == 0 || b.wall < best[1].wall) best[1] = b;
  }

  const std::string check = "unzip -qq -t -P '" + password + "' '" + ours + "' >/dev/null";
  const int verified = std::system(check.c_str());

  std::printf("\n%-22s %10s %10s %12s %16s\n", "", "wall s", "cpu s", "peak MB", "archive bytes");
  const char* names[] = {"DRAK (TBackupRun)", "zip -9 -e"};
  for (int i = 0; i < 2; ++i)
    std::printf("%-22s %10.2f %10.2f %12.1f %16lld\n", names[i], best[i].wall, best[i].cpu,
                best[i].peakMB, static_cast<long long>(best[i].size));
  std::printf(
      "\nwall ratio DRAK/zip: %.3f   cpu ratio: %.3f   size ratio: %.4f   "
      "unzip -t of our archive: %s\n",
      best[0].wall / best[1].wall, best[0].cpu / best[1].cpu,
      static_cast<double>(best[0].size) / static_cast<double>(best[1].size),
      verified == 0 ? "OK" : "FAILED");
  const bool ok = best[0].status == 0 && best[1].status == 0 && verified == 0;
  return ok ? 0 : 1;
}
