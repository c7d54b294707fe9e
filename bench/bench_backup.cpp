// Times a whole backup as a user runs it (the data folder measured, the archive written, put on
// the disk, checked and renamed) against the tools a user would otherwise use, side by side in
// one run, with peak memory and archive sizes:
//   - the large-database set (four databases, 3,000 documents): against pigz -9 over a tar of
//     the same entries on all cores and on 2 cores, and against Info-ZIP `zip -9 -e` on one
//     core (and 7-Zip `-mx=9 -mem=ZipCrypto` on one core, unless --no-7z);
//   - the many-documents set (100,000 small documents in 2,000 folders, by themselves): ours on
//     all cores against `zip -9 -e` on one core, with our peak memory, the check included;
//   - with --load, all of it once more beside a CPU-bound load on half of the cores.
//
//   bench_backup [--rounds N] [--no-7z] [--no-many] [--load] [--memory] [folder]
//       folder: default $DRAK_BENCH_DIR, else /tmp/drak-bench
//       --memory: instead, one backup of a data folder whose database is 2 GiB, on all cores,
//                 to show that memory does not follow the file size, and the archive of trees
//                 of 2,000 and 40,000 small files, for the memory each entry adds.
//
// The generated data folders are kept in the folder and reused by later runs. Each side runs
// in a child process of its own (pinned with taskset), so wait4's rusage gives its CPU time
// and peak memory alone.
#include <fcntl.h>
#include <signal.h>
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
#include <optional>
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

// A CPU-bound load: one spinning child process per core of half of the cores this process
// may use, ended when the object goes.
class TLoad {
 public:
  explicit TLoad(std::size_t processes) {
    for (std::size_t i = 0; i < processes; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        volatile std::uint64_t x = 1;
        for (;;) x = x * 6364136223846793005ull + 1442695040888963407ull;
      }
      if (pid > 0) FPids.push_back(pid);
    }
  }
  ~TLoad() {
    for (pid_t pid : FPids) ::kill(pid, SIGKILL);
    for (pid_t pid : FPids) ::waitpid(pid, nullptr, 0);
  }
  TLoad(const TLoad&) = delete;
  TLoad& operator=(const TLoad&) = delete;

 private:
  std::vector<pid_t> FPids;
};

struct Run {
  std::string tool;
  std::size_t cores;
};

// Runs each (tool, cores) pair `rounds` times, the pairs of one round after each other, so
// that a change of the machine's load meets every side alike.
std::map<std::string, std::map<std::size_t, Summary>> RunAll(const std::string& title,
                                                             const std::vector<Tool>& tools,
                                                             const std::vector<Run>& runs,
                                                             const std::vector<int>& cores,
                                                             int rounds) {
  std::map<std::string, std::map<std::size_t, Summary>> results;
  for (int round = 0; round < rounds; ++round)
    for (const auto& run : runs)
      for (const auto& t : tools) {
        if (t.name != run.tool) continue;
        // 7-Zip needs minutes on one core: one round is enough to place it.
        if (round > 0 && t.name.rfind("7z", 0) == 0) continue;
        const Result r = Measure(Pinned(CoreList(cores, run.cores), t.command), t.archive);
        std::printf("%s, %zu cores, round %d: %-20s %8.2f s  cpu %8.2f s  %7.1f MB  %lld bytes%s\n",
                    title.c_str(), run.cores, round + 1, t.name.c_str(), r.wall, r.cpu, r.peakMB,
                    static_cast<long long>(r.size), r.status == 0 ? "" : "  FAILED");
        results[t.name][run.cores].rounds.push_back(r);
      }
  return results;
}

bool AllOk(const std::map<std::string, std::map<std::size_t, Summary>>& results) {
  bool ok = true;
  for (const auto& [name, byCores] : results)
    for (const auto& [n, s] : byCores) ok = ok && s.Ok();
  return ok;
}

void PrintTable(const std::string& title,
                std::map<std::string, std::map<std::size_t, Summary>>& results) {
  std::printf("\n%s\n%-20s %6s %18s %10s %10s %16s\n", title.c_str(), "backup", "cores",
              "wall s (best-worst)", "cpu s", "peak MB", "archive bytes");
  for (auto& [name, byCores] : results)
    for (auto& [n, s] : byCores) {
      const Result& b = s.Best();
      std::printf("%-20s %6zu %9.2f-%-8.2f %10.2f %10.1f %16lld\n", name.c_str(), n, b.wall,
                  s.Worst(), b.cpu, s.PeakMB(), static_cast<long long>(b.size));
    }
}

double Wall(std::map<std::string, std::map<std::size_t, Summary>>& results, const std::string& tool,
            std::size_t n) {
  const auto& s = results[tool][n];
  return s.rounds.empty() ? 0.0 : s.Best().wall;
}

bool UnzipTests(const std::string& archive) {
  const std::string unzip =
      "unzip -qq -t -P " + Quote(kPassword) + " " + Quote(archive) + " >/dev/null";
  const std::string sevenZip = "7z t -p" + Quote(kPassword) + " " + Quote(archive) + " >/dev/null";
  const bool a = std::system(unzip.c_str()) == 0;
  const bool b = std::system(sevenZip.c_str()) == 0;
  std::printf("  unzip -t / 7z t of our archive:       %s / %s\n", a ? "OK" : "FAILED",
              b ? "OK" : "FAILED");
  return a && b;
}

// The large-database set: all cores and 2 cores against pigz, one core against zip -9 -e.
bool LargeDatabases(const Prepared& p, const std::string& self, bool with7z, int rounds,
                    const std::string& title) {
  const auto tools = Tools(p, self, with7z);
  const auto cores = Cores();
  const std::size_t all = cores.size();
  std::vector<Run> runs = {{"DRAK", all}, {"pigz -9 (tar)", all}, {"DRAK", 2}, {"pigz -9 (tar)", 2},
                           {"DRAK", 1},   {"zip -9 -e", 1}};
  if (with7z) runs.push_back({"7z -mx=9 ZipCrypto", 1});
  auto results = RunAll(title, tools, runs, cores, rounds);
  PrintTable(title, results);
  std::printf("Ratios (best rounds), goal in brackets:\n");
  std::printf("  wall DRAK / pigz -9, %zu cores:      %.3f  [<= 0.5]\n", all,
              Wall(results, "DRAK", all) / Wall(results, "pigz -9 (tar)", all));
  std::printf("  wall DRAK / pigz -9, 2 cores:       %.3f  [<= 0.6]\n",
              Wall(results, "DRAK", 2) / Wall(results, "pigz -9 (tar)", 2));
  std::printf("  wall DRAK / zip -9 -e, 1 core:      %.3f  [<= 0.6]\n",
              Wall(results, "DRAK", 1) / Wall(results, "zip -9 -e", 1));
  std::printf("  wall DRAK %zu cores / zip -9 -e 1:   %.3f\n", all,
              Wall(results, "DRAK", all) / Wall(results, "zip -9 -e", 1));
  const double ours = static_cast<double>(results["DRAK"][1].Best().size);
  std::printf("  archive bytes DRAK:                 %.0f  [no more than before]\n", ours);
  std::printf("  size DRAK / zip -9 -e:              %.4f\n",
              ours / static_cast<double>(results["zip -9 -e"][1].Best().size));
  if (with7z)
    std::printf("  size DRAK / 7z -mx=9:               %.4f\n",
                ours / static_cast<double>(results["7z -mx=9 ZipCrypto"][1].Best().size));
  std::printf("  peak memory DRAK:                   %.1f MB  [< 128]\n",
              results["DRAK"][all].PeakMB());
  const bool tested = UnzipTests(tools[0].archive);
  return tested && AllOk(results);
}

// The many-documents set: ours on all cores against zip -9 -e on one core.
bool ManyDocuments(const Prepared& p, const std::string& self, int rounds,
                   const std::string& title) {
  const auto tools = Tools(p, self, false);
  const auto cores = Cores();
  const std::size_t all = cores.size();
  auto results = RunAll(title, tools, {{"DRAK", all}, {"zip -9 -e", 1}}, cores, rounds);
  PrintTable(title, results);
  std::printf("Ratios (best rounds), goal in brackets:\n");
  std::printf("  wall DRAK %zu cores / zip -9 -e 1:   %.3f  [<= 0.5]\n", all,
              Wall(results, "DRAK", all) / Wall(results, "zip -9 -e", 1));
  std::printf("  peak memory DRAK (check included):  %.1f MB  [< 128]\n",
              results["DRAK"][all].PeakMB());
  std::printf("  size DRAK / zip -9 -e:              %.4f\n",
              static_cast<double>(results["DRAK"][all].Best().size) /
                  static_cast<double>(results["zip -9 -e"][1].Best().size));
  const bool tested = UnzipTests(tools[0].archive);
  return tested && AllOk(results);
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
  bool with7z = true, memory = false, many = true, load = false;
  std::string root;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
    else if (a == "--no-7z")
      with7z = false;
    else if (a == "--no-many")
      many = false;
    else if (a == "--load")
      load = true;
    else if (a == "--memory")
      memory = true;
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

  double load1 = 0, load5 = 0, load15 = 0;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf %lf %lf", &load1, &load5, &load15) != 3) load1 = load5 = load15 = 0;
    std::fclose(f);
  }
  std::printf("Cores: %zu; load average before the run: %.2f %.2f %.2f\n", Cores().size(), load1,
              load5, load15);

  bool ok = true;
  const Prepared large = Prepare(root, {});
  ok = LargeDatabases(large, self, with7z, rounds, "Large databases") && ok;
  std::optional<Prepared> documents;
  if (many) {
    documents.emplace(Prepare(root + "/many", bench::DocumentsOnlySpec()));
    ok = ManyDocuments(*documents, self, rounds, "100,000 documents") && ok;
  }
  if (load) {
    const std::size_t half = std::max<std::size_t>(1, Cores().size() / 2);
    std::printf("\nThe same beside a CPU-bound load of %zu processes\n", half);
    const TLoad busy(half);
    ok = LargeDatabases(large, self, false, rounds, "Large databases, loaded") && ok;
    if (documents) ok = ManyDocuments(*documents, self, rounds, "100,000 documents, loaded") && ok;
  }
  return ok ? 0 : 1;
}
