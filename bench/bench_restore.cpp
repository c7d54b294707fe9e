// Times a restore through TRestoreRun against Info-ZIP `unzip -P pw -o -d DIR` of the same
// archive, and again with the largest database doubled to show that peak memory stays flat.
//
//   bench_restore [folder]   (default $DRAK_BENCH_DIR/restore, else /tmp/drak-bench-restore)
//
// The generated data folders and their backups (made by our own backup run) are kept in the
// folder and reused by later runs. Each side runs in a child process of its own (exec'd, so
// nothing of this process counts), and wait4's rusage gives its CPU time and peak memory.
// Our run flushes every restored file to the disk before it replaces the old one; unzip does
// not, so the table also shows unzip followed by sync(1) of the restored files.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchData.h"
#include "core/ReplacementFile.h"
#include "core/RestoreRun.h"

namespace fs = std::filesystem;
using namespace drak;

namespace {

struct Result {
  double wall = 0, cpu = 0, peakMB = 0;
  int status = -1;
};

// The measuring process: runs argv as its child and writes wall time, CPU time, peak memory
// and exit status to `out`. It is exec'd fresh, so the peak memory wait4 reports for its child
// is the child's own and not a copy of this benchmark's memory.
int MeasureChild(const std::string& out, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execvp(argv[0], argv);
    ::_exit(127);
  }
  int status = 0;
  rusage ru{};
  ::wait4(pid, &status, 0, &ru);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                     static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  std::ofstream(out) << wall << " " << cpu << " " << ru.ru_maxrss << " "
                     << (WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) << "\n";
  return 0;
}

Result Measure(const std::string& self, const std::string& resultFile,
               std::vector<std::string> argv) {
  argv.insert(argv.begin(), {self, "--measure", resultFile});
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execv(self.c_str(), args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  Result r;
  double rssKB = 0;
  std::ifstream in(resultFile);
  in >> r.wall >> r.cpu >> rssKB >> r.status;
  r.peakMB = rssKB / 1024.0;
  if (!in) r.status = -1;
  return r;
}

// The child side of our restore: a migrate (no origin question) of archive into target.
int ChildRestore(const std::string& archive, const std::string& target, const std::string& temp) {
  // DRAK_BENCH_NAMED=1 times the named temporary files that file systems without unnamed ones get.
  if (const char* named = std::getenv("DRAK_BENCH_NAMED"); named && *named == '1')
    TReplacementFile::SetUseUnnamedFiles(false);
  TGlobals g;
  g.SetIntegerItem("Functie", 3);
  g.SetStringItem("TargetFolder", target);
  const fs::path a(archive);
  g.SetStringItem("RestoreOrigin", a.parent_path().string());
  g.SetStringItem("RestoreOriginFile", a.filename().string());
  g.SetStringItem("RestoreFilePassword", "bench");
  struct Printer : bench::NullObserver {
    void AppendLogLine(const std::string& line) override {
      if (line.find("FOUT") != std::string::npos) std::fprintf(stderr, "%s\n", line.c_str());
    }
  } observer;
  RunContext context;
  context.tempFolder = [temp] { return temp; };
  TRestoreRun run(g, observer, context);
  return run.Execute() ? 0 : 1;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return false;
  std::vector<char> ba(1 << 20), bb(1 << 20);
  for (;;) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    if (fa.gcount() != fb.gcount()) return false;
    if (fa.gcount() == 0) return true;
    if (!std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin())) return false;
  }
}

// Every file unzip wrote below Database/ and Uitvoer/ must be in our target, byte for byte.
bool SameRestore(const std::string& ours, const std::string& unzipDir, std::int64_t& files) {
  files = 0;
  for (const auto& e : fs::recursive_directory_iterator(unzipDir)) {
    if (!e.is_regular_file()) continue;
    const std::string rel = fs::relative(e.path(), unzipDir).string();
    if (rel == "DRAK.ini") continue;
    const std::string mine = ours + (rel.rfind("Uitvoer/", 0) == 0 ? "Rapport/" + rel : rel);
    if (!SameFile(e.path().string(), mine)) {
      std::fprintf(stderr, "differs: %s\n", rel.c_str());
      return false;
    }
    ++files;
  }
  return true;
}

struct Row {
  std::string label;
  Result drak, unzip, unzipSync;
  double archiveMB = 0, largestMB = 0;
  bool same = false;
};

Row RunCase(const std::string& label, const std::string& root, const bench::BenchDataSpec& shape,
            const std::string& self) {
  Row row;
  row.label = label;
  std::printf("[%s] generating or reusing data and backup in %s ...\n", label.c_str(),
              root.c_str());
  std::fflush(stdout);
  const bench::BenchData data = bench::MakeBenchData(root, shape);
  const bench::BenchBackup backup = bench::MakeBenchBackup(root, shape);
  row.archiveMB = static_cast<double>(fs::file_size(backup.archive)) / 1048576.0;
  row.largestMB =
      static_cast<double>(fs::file_size(data.dataFolder + "Database/HypDatabase.mdb")) / 1048576.0;
  std::printf("[%s] data %.1f MB in %lld files, archive %.1f MB\n", label.c_str(),
              static_cast<double>(data.bytes) / 1048576.0, static_cast<long long>(data.files),
              row.archiveMB);

  const std::string ours = root + "/out-drak/", theirs = root + "/out-unzip",
                    temp = root + "/temp/";
  fs::create_directories(temp);
  // The archive is in the page cache for both sides.
  SameFile(backup.archive, backup.archive);
  const int rounds = 3;
  const std::string resultFile = root + "/measure.txt";
  const std::string pw = backup.archivePassword;
  std::vector<Result> a, b, c;
  for (int round = 0; round < rounds; ++round) {
    fs::remove_all(ours);
    fs::create_directories(ours);
    ::sync();
    a.push_back(Measure(self, resultFile, {self, "--child-restore", backup.archive, ours, temp}));
    for (int withSync = 0; withSync < 2; ++withSync) {
      fs::remove_all(theirs);
      fs::create_directories(theirs);
      ::sync();
      if (withSync)
        c.push_back(Measure(self, resultFile,
                            {"/bin/sh", "-c",
                             "unzip -qq -P '" + pw + "' -o -d '" + theirs + "' '" +
                                 backup.archive + "' && sync -f '" + theirs + "'"}));
      else
        b.push_back(Measure(self, resultFile,
                            {"unzip", "-qq", "-P", pw, "-o", "-d", theirs, backup.archive}));
    }
    std::printf(
        "[%s] round %d: DRAK %.2f s (exit %d, %.1f MB), unzip %.2f s (exit %d, %.1f MB), "
        "unzip+sync %.2f s\n",
        label.c_str(), round + 1, a.back().wall, a.back().status, a.back().peakMB, b.back().wall,
        b.back().status, b.back().peakMB, c.back().wall);
    std::fflush(stdout);
  }
  auto median = [](std::vector<Result> v) {
    std::sort(v.begin(), v.end(), [](const Result& x, const Result& y) { return x.wall < y.wall; });
    Result m = v[v.size() / 2];
    for (const auto& r : v) {
      m.peakMB = std::max(m.peakMB, r.peakMB);
      if (r.status != 0) m.status = r.status;
    }
    return m;
  };
  row.drak = median(a);
  row.unzip = median(b);
  row.unzipSync = median(c);
  std::int64_t files = 0;
  row.same = SameRestore(ours, theirs, files);
  std::printf("[%s] our restore and unzip's agree on %lld files: %s\n\n", label.c_str(),
              static_cast<long long>(files), row.same ? "yes" : "NO");
  fs::remove_all(ours);
  fs::remove_all(theirs);
  return row;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--child-restore")
    return ChildRestore(argv[2], argv[3], argv[4]);
  if (argc > 3 && std::string(argv[1]) == "--measure") return MeasureChild(argv[2], argv + 3);

  const char* env = std::getenv("DRAK_BENCH_DIR");
  const std::string root = argc > 1 ? argv[1]
                           : env    ? std::string(env) + "/restore"
                                    : "/tmp/drak-bench-restore";
  fs::create_directories(root);
  const std::string self = fs::read_symlink("/proc/self/exe").string();

  bench::BenchDataSpec normal;
  bench::BenchDataSpec doubled = normal;
  doubled.databaseMB[0] *= 2;
  const Row rows[] = {RunCase("standard", root + "/standard", normal, self),
                      RunCase("largest database doubled", root + "/doubled", doubled, self)};

  std::printf("%-26s %9s %9s | %8s %8s %9s | %8s %8s %9s | %9s %7s\n", "", "largest", "archive",
              "DRAK s", "cpu s", "peak MB", "unzip s", "cpu s", "peak MB", "unzip+sync", "ratio");
  for (const Row& r : rows)
    std::printf("%-26s %8.0fM %8.0fM | %8.2f %8.2f %9.1f | %8.2f %8.2f %9.1f | %9.2fs %7.3f\n",
                r.label.c_str(), r.largestMB, r.archiveMB, r.drak.wall, r.drak.cpu, r.drak.peakMB,
                r.unzip.wall, r.unzip.cpu, r.unzip.peakMB, r.unzipSync.wall,
                r.drak.wall / r.unzip.wall);
  std::printf(
      "\nwall ratio DRAK/unzip: %.3f (standard), %.3f (doubled); against unzip+sync: "
      "%.3f, %.3f\npeak memory DRAK: %.1f MB -> %.1f MB when the largest database doubles "
      "(%.0f MB -> %.0f MB)\n",
      rows[0].drak.wall / rows[0].unzip.wall, rows[1].drak.wall / rows[1].unzip.wall,
      rows[0].drak.wall / rows[0].unzipSync.wall, rows[1].drak.wall / rows[1].unzipSync.wall,
      rows[0].drak.peakMB, rows[1].drak.peakMB, rows[0].largestMB, rows[1].largestMB);
  bool ok = true;
  for (const Row& r : rows)
    ok = ok && r.same && r.drak.status == 0 && r.unzip.status == 0 && r.unzipSync.status == 0;
  return ok ? 0 : 1;
}
