// Times a restore through TRestoreRun against Info-ZIP `unzip -P` and 7-Zip `7z x` of the
// same archive: into an empty installation and over an installation whose files it replaces,
// for the standard data folder and for one with 100,000 small documents besides its databases
// (both backed up by our own backup run), and one database of 2 GiB (peak memory).
//
//   bench_restore [folder] [--quick | --many] [--load] [--rounds N]
//       (default $DRAK_BENCH_DIR/restore, else /tmp/drak-bench-restore; --quick: one round, and
//       no 100,000-file tree and no 2 GiB case; --many: only the 100,000-file tree; --load:
//       everything beside a CPU-bound load on half of the cores this process may use)
//
// The generated data folders and their archives are kept in the folder and reused by later
// runs. Each side runs in a child process of its own (exec'd, so nothing of this process
// counts), and wait4's rusage gives its CPU time and peak memory. Our run flushes every
// restored file to the disk before it replaces the old one; unzip and 7z do not, so the table
// also shows unzip followed by sync(1) of the restored files. The DRAK lines show how many files
// and folders one run of ours flushed.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <string>
#include <thread>
#include <vector>

#include "BenchData.h"
#include "core/Password.h"
#include "core/files/ReplacementFile.h"
#include "core/restore/ExtractionEngine.h"
#include "core/restore/RestoreRun.h"
#include "platform/File.h"

namespace fs = std::filesystem;
using namespace drak;

namespace {

struct Result {
  double wall = 0, cpu = 0, peakMB = 0;
  int status = -1;
  long long flushes = -1;  // ours only: files and folders flushed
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
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
  std::ifstream flushes(resultFile + ".flushes");
  if (!(flushes >> r.flushes)) r.flushes = -1;
  std::filesystem::remove(resultFile + ".flushes");
  return r;
}

// The child side of our restore: a migrate (no origin question) of archive into target; the
// number of flushes goes to flushFile.
int ChildRestore(const std::string& archive, const std::string& target, const std::string& temp,
                 const std::string& flushFile) {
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
  struct Printer : bench::NullSink {
    void LogLine(const std::string& line) override {
      if (line.find("FOUT") != std::string::npos) std::fprintf(stderr, "%s\n", line.c_str());
    }
  } sink;
  RunContext context;
  context.tempFolder = [temp] { return temp; };
  TRestoreRun run(sink, context);
  // The archive was made on this computer: no question comes up.
  const bool ok = run.Execute(RestoreRequestFrom(g), [](const std::string&) { return false; });
  std::ofstream(flushFile) << TExtractionEngine::FlushCount() << "\n";
  return ok ? 0 : 1;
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

// Writes a data folder holding one database of `mb` MiB.
void MakeLargeDatabase(const std::string& dataFolder, int mb) {
  const std::string marker = dataFolder + "../.complete-large-" + std::to_string(mb);
  if (fs::exists(marker)) return;
  fs::remove_all(dataFolder);
  fs::create_directories(dataFolder + "Database");
  std::ofstream f(dataFolder + "Database/HypDatabase.mdb", std::ios::binary);
  std::string block(1 << 20, '\0');
  std::uint64_t seed = 7;
  for (int i = 0; i < mb; ++i) {
    for (std::size_t k = 0; k < block.size(); k += 64) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      block[k] = static_cast<char>(seed >> 56);  // compresses, but not to nothing
    }
    f.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  f.close();
  std::ofstream(marker) << "ok\n";
}

// The archive of a generated data folder, made once by Info-ZIP with its layout.
std::string ZipDataFolder(const std::string& dataFolder, const std::string& archive,
                          const std::string& password) {
  if (fs::exists(archive)) return archive;
  fs::create_directories(dataFolder + "Uitvoer");
  const std::string cmd =
      "cd '" + dataFolder +
      "' && rm -rf Uitvoer && ln -s Rapport/Uitvoer Uitvoer && zip -q -1 -r -e -P '" + password +
      "' '" + archive + ".part' Database Uitvoer && rm Uitvoer && mv '" + archive + ".part' '" +
      archive + "'";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("zip failed");
  return archive;
}

Result Median(std::vector<Result> v) {
  std::sort(v.begin(), v.end(), [](const Result& x, const Result& y) { return x.wall < y.wall; });
  Result m = v[v.size() / 2];
  for (const auto& r : v) {
    m.peakMB = std::max(m.peakMB, r.peakMB);
    if (r.status != 0) m.status = r.status;
  }
  return m;
}

struct Line {
  std::string label;
  Result r;
};

struct Case {
  std::string label;
  std::vector<Line> lines;  // the first is DRAK on all cores
  bool same = false;
  // Which lines' ratio is held against which goal: {ours, theirs, goal}; goal 0: shown only.
  std::vector<std::tuple<std::size_t, std::size_t, double>> goals;
};

struct Bench {
  std::string self, root, temp, resultFile;
  int rounds = 3;

  std::vector<std::string> Drak(const std::string& archive, const std::string& target,
                                const char* cpus = nullptr) const {
    std::vector<std::string> argv;
    if (cpus) argv = {"taskset", "-c", cpus};
    for (const std::string& a :
         {self, std::string("--child-restore"), archive, target, temp, resultFile + ".flushes"})
      argv.push_back(a);
    return argv;
  }
  static std::vector<std::string> Shell(const std::string& cmd) { return {"/bin/sh", "-c", cmd}; }
  static std::string Unzip(const std::string& archive, const std::string& pw,
                           const std::string& to) {
    return "unzip -qq -P '" + pw + "' -o -d '" + to + "' '" + archive + "'";
  }
  static std::string SevenZip(const std::string& archive, const std::string& pw,
                              const std::string& to) {
    return "7z x -y -bd -p'" + pw + "' -o'" + to + "' '" + archive + "' >/dev/null";
  }

  // Times each command `rounds` times; `prepare` runs before every command (not timed).
  std::vector<Line> Time(const std::string& label,
                         const std::vector<std::pair<std::string, std::vector<std::string>>>& cmds,
                         const std::function<void(std::size_t)>& prepare) const {
    std::vector<std::vector<Result>> results(cmds.size());
    for (int round = 0; round < rounds; ++round)
      for (std::size_t i = 0; i < cmds.size(); ++i) {
        prepare(i);
        ::sync();
        results[i].push_back(Measure(self, resultFile, cmds[i].second));
        std::printf("[%s] round %d %-22s %7.2f s  cpu %6.2f s  %7.1f MB  exit %d", label.c_str(),
                    round + 1, cmds[i].first.c_str(), results[i].back().wall, results[i].back().cpu,
                    results[i].back().peakMB, results[i].back().status);
        if (results[i].back().flushes >= 0)
          std::printf("  flushes %lld", results[i].back().flushes);
        std::printf("\n");
        std::fflush(stdout);
      }
    std::vector<Line> lines;
    for (std::size_t i = 0; i < cmds.size(); ++i)
      lines.push_back({cmds[i].first, Median(results[i])});
    return lines;
  }
};

void Fresh(const std::string& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder);
}

// Empties a folder for the next run without deleting anything yet: what it holds moves aside,
// to be removed once the case is measured (RemoveAside). A file system that has just deleted
// 100,000 files makes every new file wait: ext4 without a journal skips the inode numbers of
// files deleted in the last minute (six, while their inode table is not yet written), and
// looks each one up in the block device's cache, which many threads creating files at once
// then take turns at. No restore into a new installation meets that.
// The folder without a trailing delimiter, so that a name can be put after it.
fs::path Bare(const std::string& folder) {
  fs::path f = fs::path(folder).lexically_normal();
  return f.filename().empty() ? f.parent_path() : f;
}

void Aside(const std::string& folder) {
  static int used = 0;
  const fs::path f = Bare(folder);
  if (fs::exists(f)) fs::rename(f, f.string() + ".aside-" + std::to_string(++used));
  fs::create_directories(folder);
}

void RemoveAside(const std::string& folder) {
  const fs::path f = Bare(folder);
  const std::string prefix = f.filename().string() + ".aside-";
  // A thread per folder: deleting 100,000 files takes a while.
  std::vector<std::thread> removers;
  for (const auto& e : fs::directory_iterator(f.parent_path()))
    if (e.path().filename().string().rfind(prefix, 0) == 0)
      removers.emplace_back([p = e.path()] { fs::remove_all(p); });
  for (auto& t : removers) t.join();
}

// A copy of the installation as the restore finds it: the archive's files, already on the disk.
void Installed(const std::string& folder, const std::string& archive, const std::string& pw,
               bool aside) {
  aside ? Aside(folder) : Fresh(folder);
  const std::string cmd = Bench::Unzip(archive, pw, folder) + " && mkdir -p '" + folder +
                          "/Rapport' && mv '" + folder + "/Uitvoer' '" + folder + "/Rapport/'";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("preparing the installation failed");
}

// Whether our restore in `ours` holds what unzip extracts into `theirs`, file by file.
bool SameAsUnzip(const std::string& label, const std::string& ours, const std::string& archive,
                 const std::string& pw, const std::string& theirs) {
  std::int64_t files = 0;
  Fresh(theirs);
  const bool same = std::system(Bench::Unzip(archive, pw, theirs).c_str()) == 0 &&
                    SameRestore(ours, theirs, files);
  std::printf("[%s] our restore and unzip's agree on %lld files: %s\n\n", label.c_str(),
              static_cast<long long>(files), same ? "yes" : "NO");
  return same;
}

// The ratios a case is held against; 0: shown only.
struct Goals {
  double emptyVsUnzip = 0;     // into an empty installation, ours against unzip -P
  double overVsUnzipSync = 0;  // over an installation, ours against unzip -P followed by sync
  double overVsUnzip = 0;      // the same, against unzip -P alone
};

// The cases on one archive: into an empty installation and over an installation.
std::vector<Case> RestoreCases(const Bench& b, const std::string& label, const std::string& archive,
                               const std::string& pw, bool emptyCase, bool overCase,
                               const Goals& goals, bool manyFiles) {
  std::vector<Case> cases;
  const std::string ours = b.root + "/out-drak/", theirs = b.root + "/out-tool";
  // Many files: every run into a folder that held nothing before, the used ones removed after.
  auto empty = [&](const std::string& folder) { manyFiles ? Aside(folder) : Fresh(folder); };
  auto removeAside = [&] {
    if (!manyFiles) return;
    RemoveAside(ours);
    RemoveAside(theirs);
    ::sync();
  };
  SameFile(archive, archive);  // the archive is in the page cache for every side
  using Commands = std::vector<std::pair<std::string, std::vector<std::string>>>;
  const Commands common = {{"DRAK", b.Drak(archive, ours)},
                           {"DRAK, 2 cores", b.Drak(archive, ours, "0,1")},
                           {"unzip -P", Bench::Shell(Bench::Unzip(archive, pw, theirs))},
                           {"unzip -P, then sync", Bench::Shell(Bench::Unzip(archive, pw, theirs) +
                                                                " && sync -f '" + theirs + "'")}};
  auto With = [](Commands cmds, Commands::value_type more) {
    cmds.push_back(std::move(more));
    return cmds;
  };
  if (emptyCase) {
    Case c;
    c.label = label + ", into an empty installation";
    c.lines =
        b.Time(c.label, With(common, {"7z x", Bench::Shell(Bench::SevenZip(archive, pw, theirs))}),
               [&](std::size_t i) { empty(i < 2 ? ours : theirs); });
    c.goals = {{0, 2, goals.emptyVsUnzip}, {1, 2, 0}, {0, 3, 0}};
    c.same = SameAsUnzip(c.label, ours, archive, pw, theirs);
    cases.push_back(c);
    removeAside();
  }
  if (overCase) {
    Case c;
    c.label = label + ", over an installation";
    c.lines = b.Time(c.label, common, [&](std::size_t i) {
      if (i < 2)
        Installed(ours, archive, pw, manyFiles);
      else {
        empty(theirs);
        std::system(Bench::Unzip(archive, pw, theirs).c_str());
      }
    });
    c.goals = {{0, 3, goals.overVsUnzipSync}, {1, 3, 0}, {0, 2, goals.overVsUnzip}};
    c.same = SameAsUnzip(c.label, ours, archive, pw, theirs);
    cases.push_back(c);
    removeAside();
  }
  fs::remove_all(ours);
  fs::remove_all(theirs);
  return cases;
}

}  // namespace

// A CPU-bound load: one busy process per core asked for, ended with the object.
class Load {
 public:
  explicit Load(unsigned processes) {
    for (unsigned i = 0; i < processes; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        volatile std::uint64_t x = 1;
        for (;;) x = x * 6364136223846793005ull + 1;
      }
      FPids.push_back(pid);
    }
  }
  ~Load() {
    for (pid_t pid : FPids) ::kill(pid, SIGKILL);
    for (pid_t pid : FPids) ::waitpid(pid, nullptr, 0);
  }

 private:
  std::vector<pid_t> FPids;
};

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--child-restore")
    return ChildRestore(argv[2], argv[3], argv[4], argv[5]);
  if (argc > 3 && std::string(argv[1]) == "--measure") return MeasureChild(argv[2], argv + 3);

  bool quick = false, load = false, onlyMany = false;
  int rounds = 0;
  std::string folder;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quick")
      quick = true;
    else if (a == "--many")
      onlyMany = true;
    else if (a == "--load")
      load = true;
    else if (a == "--rounds" && i + 1 < argc)
      rounds = std::atoi(argv[++i]);
    else
      folder = a;
  }
  const char* env = std::getenv("DRAK_BENCH_DIR");
  Bench b;
  b.root = !folder.empty() ? folder
           : env           ? std::string(env) + "/restore"
                           : "/tmp/drak-bench-restore";
  fs::create_directories(b.root);
  b.self = fs::read_symlink("/proc/self/exe").string();
  b.temp = b.root + "/temp/";
  b.resultFile = b.root + "/measure.txt";
  b.rounds = rounds > 0 ? rounds : quick ? 1 : 3;
  fs::create_directories(b.temp);

  // The data first, so that making it does not run beside the load.
  std::printf("[data] generating or reusing data and backups in %s ...\n", b.root.c_str());
  std::fflush(stdout);
  bench::BenchBackup standard;
  if (!onlyMany) standard = bench::MakeBenchBackup(b.root + "/standard", bench::BenchDataSpec{});
  const std::string pw = MakeArchivePassword("Wendakor#58!", "bench");
  bench::BenchBackup many;
  std::string largeArchive;
  if (!quick) {
    many = bench::MakeBenchBackup(b.root + "/many", bench::ManyDocumentsSpec());
    const std::string large = b.root + "/large";
    if (!onlyMany) {
      MakeLargeDatabase(large + "/Data/", 2048);
      largeArchive = ZipDataFolder(large + "/Data/", large + "/large.zip", pw);
    }
  }
  const unsigned cores = std::max(1u, platform::AvailableCores());
  std::unique_ptr<Load> busy;
  if (load) {
    busy = std::make_unique<Load>(std::max(1u, cores / 2));
    std::printf("[load] %u busy processes beside the benchmark (%u cores)\n",
                std::max(1u, cores / 2), cores);
  }
  double loadAverage = 0;
  if (std::ifstream in("/proc/loadavg"); in) in >> loadAverage;
  std::printf("[load] load average at the start: %.2f\n", loadAverage);

  std::vector<Case> cases;
  auto add = [&](std::vector<Case> more) {
    for (auto& c : more) cases.push_back(std::move(c));
  };
  // The standard installation: no regression of the ratios reached before (0.24 and 0.27).
  if (!onlyMany)
    add(RestoreCases(b, "standard", standard.archive, standard.archivePassword, true, true,
                     {0.33, 0.5, 1.0}, false));
  if (!quick) {
    add(RestoreCases(b, "100,000 small documents", many.archive, many.archivePassword, true, true,
                     {1.0, 1.0, 0}, true));
    if (!onlyMany)
      add(RestoreCases(b, "one 2 GiB database", largeArchive, pw, true, false, {}, false));
  }
  busy.reset();

  std::printf("\n%-48s %-22s %8s %8s %9s %9s\n", "case", "tool", "wall s", "cpu s", "peak MB",
              "flushes");
  bool ok = true;
  for (const Case& c : cases) {
    for (const Line& l : c.lines) {
      std::printf("%-48s %-22s %8.2f %8.2f %9.1f", c.label.c_str(), l.label.c_str(), l.r.wall,
                  l.r.cpu, l.r.peakMB);
      if (l.r.flushes >= 0)
        std::printf(" %9lld", l.r.flushes);
      else
        std::printf(" %9s", "");
      std::printf("%s\n", l.r.status == 0 ? "" : "  FAILED");
      ok = ok && l.r.status == 0;
    }
    ok = ok && c.same;
  }
  std::printf("\n%-48s %-40s %7s %6s %s\n", "case", "ratio", "value", "goal", "");
  for (const Case& c : cases)
    for (const auto& [ours, theirs, goal] : c.goals) {
      const double ratio = c.lines[ours].r.wall / c.lines[theirs].r.wall;
      const std::string verdict = goal == 0 ? "" : ratio <= goal ? "met" : "NOT MET";
      std::printf("%-48s %-40s %7.3f %6.2f %s\n", c.label.c_str(),
                  (c.lines[ours].label + " / " + c.lines[theirs].label).c_str(), ratio, goal,
                  verdict.c_str());
    }
  double peak = 0;
  for (const Case& c : cases) peak = std::max(peak, c.lines[0].r.peakMB);
  std::printf("peak memory of DRAK over all cases: %.1f MB (goal: below 128 MB)%s\n", peak,
              load ? ", beside the load" : "");
  return ok ? 0 : 1;
}
