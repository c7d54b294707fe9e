// Times a backup through TBackupRun against the ZIP tools a user would otherwise use, on one,
// two and all cores, with peak memory and archive sizes:
//   Info-ZIP `zip -9 -e`, 7-Zip `-mx=9 -mem=ZipCrypto`, and pigz -9 over a tar of the same
//   entries as the reference for deflate on every core.
//
//   bench_backup [--rounds N] [--no-7z] [--cores N] [--memory] [folder]
//       folder: default $DRAK_BENCH_DIR, else /tmp/drak-bench
//       --cores N: only on the first N cores (default: 1, 2 and all)
//       --memory: instead, one backup of a data folder whose database is 2 GiB, on all cores,
//                 to show that memory does not follow the file size, and the archive of trees
//                 of 2,000 and 40,000 small files, for the memory each entry adds.
//
// The generated data folders are kept in the folder and reused by later runs. Each side runs
// in a child process of its own (pinned with taskset), so wait4's rusage gives its CPU time
// and peak memory alone.
#include <fcntl.h>
#include <sched.h>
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
#include <map>
#include <string>
#include <vector>

#include "BenchData.h"
#include "core/backup/Archive.h"
#include "core/zip/ZipWriter.h"

namespace fs = std::filesystem;
using namespace drak;

namespace {

struct Result {
  double wall = 0, cpu = 0, peakMB = 0;
  std::int64_t size = 0;
  int status = -1;
};

struct Summary {
  std::vector<Result> rounds;
  const Result& Best() const {
    return *std::min_element(rounds.begin(), rounds.end(),
                             [](const Result& a, const Result& b) { return a.wall < b.wall; });
  }
  double Worst() const {
    double w = 0;
    for (const auto& r : rounds) w = std::max(w, r.wall);
    return w;
  }
  double PeakMB() const {
    double m = 0;
    for (const auto& r : rounds) m = std::max(m, r.peakMB);
    return m;
  }
  bool Ok() const {
    return !rounds.empty() &&
           std::all_of(rounds.begin(), rounds.end(), [](const Result& r) { return r.status == 0; });
  }
};

// Runs argv in a child process and measures it (peak memory: the largest process of the child
// and the children it waited for).
Result Measure(const std::vector<std::string>& argv, const std::string& archive) {
  std::error_code ec;
  fs::remove(archive, ec);
  Result r;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::execvp(args[0], args.data());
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

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The cores this process may use, as taskset lists of the first n of them.
std::vector<int> Cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cores;
  if (::sched_getaffinity(0, sizeof set, &set) == 0)
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &set)) cores.push_back(c);
  return cores;
}

std::string CoreList(const std::vector<int>& cores, std::size_t n) {
  std::string list;
  for (std::size_t i = 0; i < n && i < cores.size(); ++i)
    list += (list.empty() ? "" : ",") + std::to_string(cores[i]);
  return list;
}

struct Prepared {
  bench::BenchData data;
  std::string stage, out, temp, entries;
};

// A staging folder of hard links in archive order holds the same entries for the other tools.
Prepared Prepare(const std::string& root, const bench::BenchDataSpec& shape) {
  Prepared p;
  std::printf("Generating or reusing the data folder in %s ...\n", root.c_str());
  p.data = bench::MakeBenchData(root, shape);
  std::printf("Data folder: %lld files, %.1f MiB\n", static_cast<long long>(p.data.files),
              static_cast<double>(p.data.bytes) / 1048576.0);
  p.stage = root + "/stage";
  p.out = root + "/out";
  p.temp = root + "/temp/";
  p.entries = root + "/entries.txt";
  for (const auto& d : {p.stage, p.out, p.temp}) {
    fs::remove_all(d);
    fs::create_directories(d);
  }
  bench::detail::WriteBytes(p.stage + "/DRAK.ini",
                            "[Main]\r\nComputerNaam=BENCH\r\nAangemaakt=15-12-2014 10:19:05.042\r\n"
                            "Bestandsnaam=" +
                                p.out +
                                "/Ours.zip\r\nLicentiecode=BENCH-0001\r\n"
                                "[Files]\r\nBronMap=" +
                                p.data.dataFolder + "\r\nOmvang=\r\nAantal=\r\n");
  zip::TZipWriter lister;
  AddBackupEntries(lister, p.stage, p.data.dataFolder);
  std::ofstream list(p.entries, std::ios::trunc);
  for (const auto& e : lister.Entries()) {
    list << e.storedName << "\n";
    if (e.storedName == "DRAK.ini") continue;
    const std::string target = p.stage + "/" + e.storedName;
    if (e.folder) {
      fs::create_directories(target);
    } else {
      fs::create_directories(fs::path(target).parent_path());
      fs::create_hard_link(e.diskPath, target);
    }
  }
  std::printf("Entries: %zu\n", lister.Count());
  ReadAllFiles(p.data.dataFolder);  // every side starts with the files in the page cache
  return p;
}

const char* kPassword = "Wendakor#58!bench";

struct Tool {
  std::string name;
  std::string archive;
  std::vector<std::string> command;  // run under taskset
};

std::vector<Tool> Tools(const Prepared& p, const std::string& self, bool with7z) {
  const std::string sh = "cd " + Quote(p.stage) + " && ";
  std::vector<Tool> tools;
  tools.push_back({"DRAK",
                   p.out + "/Ours.zip",
                   {self, "--child-drak", p.data.dataFolder, p.out, "Ours", p.temp}});
  tools.push_back({"zip -9 -e",
                   p.out + "/zip.zip",
                   {"sh", "-c",
                    sh + "zip -q -9 -e -P " + Quote(kPassword) + " " + Quote(p.out + "/zip.zip") +
                        " -@ < " + Quote(p.entries)}});
  if (with7z)
    tools.push_back({"7z -mx=9 ZipCrypto",
                     p.out + "/7z.zip",
                     {"sh", "-c",
                      sh + "7z a -tzip -mx=9 -mem=ZipCrypto -bd -p" + Quote(kPassword) + " " +
                          Quote(p.out + "/7z.zip") + " DRAK.ini Database Uitvoer"}});
  tools.push_back({"pigz -9 (tar)",
                   p.out + "/pigz.tar.gz",
                   {"sh", "-c",
                    sh + "tar -cf - --no-recursion -T " + Quote(p.entries) + " | pigz -9 > " +
                        Quote(p.out + "/pigz.tar.gz")}});
  return tools;
}

std::vector<std::string> Pinned(const std::string& cores, const std::vector<std::string>& cmd) {
  std::vector<std::string> argv = {"taskset", "-c", cores};
  argv.insert(argv.end(), cmd.begin(), cmd.end());
  return argv;
}

int RunMemoryCheck(const std::string& root, const std::string& self) {
  bench::BenchDataSpec shape;
  shape.databaseMB = {2048};
  shape.clients = 10;
  shape.documentsPerClient = 10;
  const Prepared p = Prepare(root + "/memory", shape);
  const auto tools = Tools(p, self, false);
  const auto cores = Cores();
  std::printf("\nOne database of 2 GiB, %zu cores\n%-20s %10s %10s %10s %16s\n", cores.size(), "",
              "wall s", "cpu s", "peak MB", "archive bytes");
  bool ok = true;
  for (std::size_t i = 0; i < 1; ++i) {
    const Result r =
        Measure(Pinned(CoreList(cores, cores.size()), tools[i].command), tools[i].archive);
    std::printf("%-20s %10.2f %10.2f %10.1f %16lld%s\n", tools[i].name.c_str(), r.wall, r.cpu,
                r.peakMB, static_cast<long long>(r.size), r.status == 0 ? "" : "  FAILED");
    ok = ok && r.status == 0;
    if (i == 0) {
      std::printf("  peak memory below 128 MB: %s\n", r.peakMB < 128 ? "yes" : "NO");
      ok = ok && r.peakMB < 128;
    }
  }

  // Memory per entry: the same small files, few and many.
  std::vector<std::pair<int, double>> peaks;
  for (int files : {2000, 40000}) {
    const std::string tree = root + "/memory/tree-" + std::to_string(files);
    if (!fs::exists(tree + "/complete")) {
      fs::remove_all(tree);
      for (int i = 0; i < files; ++i)
        bench::detail::WriteBytes(
            tree + "/Map " + std::to_string(i / 100) + "/Brief " + std::to_string(i) + ".txt",
            std::string(100 + i % 200, 'a' + i % 26));
      bench::detail::WriteBytes(tree + "/complete", "");
    }
    const std::string archive = root + "/memory/tree.zip";
    const Result r = Measure(
        Pinned(CoreList(cores, cores.size()), {self, "--child-writer", tree, archive}), archive);
    std::printf("%-20s %10.2f %10.2f %10.1f %16lld%s\n",
                (std::to_string(files) + " small files").c_str(), r.wall, r.cpu, r.peakMB,
                static_cast<long long>(r.size), r.status == 0 ? "" : "  FAILED");
    ok = ok && r.status == 0;
    peaks.emplace_back(files, r.peakMB);
  }
  const double perEntry = (peaks[1].second - peaks[0].second) * 1024.0 /
                          static_cast<double>(peaks[1].first - peaks[0].first);
  std::printf("  memory per entry: %.2f KB  [about 1 KB at most]\n", perEntry);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--child-drak")
    return bench::RunBenchBackup(argv[2], argv[3], argv[4], "bench", argv[5]) ? 0 : 1;
  if (argc == 4 && std::string(argv[1]) == "--child-writer") {
    // Every file below a folder into an archive, through the writer alone.
    zip::TZipWriter w;
    w.SetFileName(argv[3]);
    w.SetPassword(kPassword);
    w.SetBaseDirectory(argv[2]);
    w.SetRecurse(true);
    w.AddFiles("*.*", zip::faAnyFile);
    w.Save();
    return 0;
  }

  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int rounds = 3;
  bool with7z = true, memory = false;
  std::size_t only = 0;
  std::string root;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
    else if (a == "--no-7z")
      with7z = false;
    else if (a == "--memory")
      memory = true;
    else if (a == "--cores" && i + 1 < argc)
      only = static_cast<std::size_t>(std::atoi(argv[++i]));
    else
      root = a;
  }
  if (root.empty()) {
    const char* env = std::getenv("DRAK_BENCH_DIR");
    root = env ? env : "/tmp/drak-bench";
  }
  fs::create_directories(root);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  if (memory) return RunMemoryCheck(root, self);

  const Prepared p = Prepare(root, {});
  const auto tools = Tools(p, self, with7z);
  const auto cores = Cores();
  std::vector<std::size_t> counts = {1, 2, cores.size()};
  counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
  if (only) counts = {only};

  // results[tool][cores]
  std::map<std::string, std::map<std::size_t, Summary>> results;
  for (std::size_t n : counts) {
    for (int round = 0; round < rounds; ++round) {
      for (const auto& t : tools) {
        // 7-Zip needs minutes on one core: one round is enough to place it.
        if (round > 0 && t.name.rfind("7z", 0) == 0) continue;
        const Result r = Measure(Pinned(CoreList(cores, n), t.command), t.archive);
        std::printf("%zu cores, round %d: %-20s %8.2f s  cpu %8.2f s  %7.1f MB  %lld bytes%s\n", n,
                    round + 1, t.name.c_str(), r.wall, r.cpu, r.peakMB,
                    static_cast<long long>(r.size), r.status == 0 ? "" : "  FAILED");
        results[t.name][n].rounds.push_back(r);
      }
    }
  }

  const std::string check =
      "unzip -qq -t -P " + Quote(kPassword) + " " + Quote(tools[0].archive) + " >/dev/null";
  const int verified = std::system(check.c_str());

  std::printf("\n%-20s %6s %18s %10s %10s %16s\n", "backup", "cores", "wall s (best-worst)",
              "cpu s", "peak MB", "archive bytes");
  for (const auto& t : tools)
    for (std::size_t n : counts) {
      const Summary& s = results[t.name][n];
      const Result& b = s.Best();
      std::printf("%-20s %6zu %9.2f-%-8.2f %10.2f %10.1f %16lld\n", t.name.c_str(), n, b.wall,
                  s.Worst(), b.cpu, s.PeakMB(), static_cast<long long>(b.size));
    }

  auto wall = [&](const std::string& tool, std::size_t n) {
    const auto& s = results[tool][n];
    return s.rounds.empty() ? 0.0 : s.Best().wall;
  };
  std::printf("\nRatios (best rounds), goal in brackets:\n");
  for (std::size_t n : counts) {
    if (n < 2) continue;
    std::printf("  wall DRAK / pigz -9, %zu cores:      %.3f  [<= 1]\n", n,
                wall("DRAK", n) / wall("pigz -9 (tar)", n));
  }
  std::printf("  wall DRAK / zip -9 -e, 1 core:       %.3f  [<= 1.05]\n",
              wall("DRAK", 1) / wall("zip -9 -e", 1));
  for (std::size_t n : counts)
    if (n > 1)
      std::printf("  wall DRAK / zip -9 -e, %zu cores:     %.3f\n", n,
                  wall("DRAK", n) / wall("zip -9 -e", n));
  const std::size_t any = counts.front();
  const double ours = static_cast<double>(results["DRAK"][any].Best().size);
  std::printf("  size DRAK / zip -9 -e:               %.4f  [<= 1.003]\n",
              ours / static_cast<double>(results["zip -9 -e"][any].Best().size));
  if (with7z)
    std::printf("  size DRAK / 7z -mx=9:                %.4f\n",
                ours / static_cast<double>(results["7z -mx=9 ZipCrypto"][any].Best().size));
  std::printf("  peak memory DRAK:                    %.1f MB  [< 128]\n",
              results["DRAK"][counts.back()].PeakMB());
  std::printf("  unzip -t of our archive:             %s\n", verified == 0 ? "OK" : "FAILED");

  bool ok = verified == 0;
  for (const auto& [name, byCores] : results)
    for (const auto& [n, s] : byCores) ok = ok && s.Ok();
  return ok ? 0 : 1;
}
