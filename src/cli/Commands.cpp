// The commands of drak-cli: the same searches and runs as the wizard, on a terminal or in a
// script.
#include "cli/Commands.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <unordered_map>
#include <vector>

#include "cli/Retention.h"
#include "cli/Summary.h"
#include "cli/Terminal.h"
#include "cli/TerminalSink.h"
#include "core/backup/ArchiveVerify.h"
#include "core/backup/BackupRun.h"
#include "core/Errors.h"
#include "core/install/InstallSearch.h"
#include "core/Password.h"
#include "core/restore/RestorePoint.h"
#include "core/restore/RestoreRun.h"
#include "core/run/RunRequest.h"
#include "core/Tools.h"
#include "core/install/DataFolder.h"
#include "core/install/Licence.h"
#include "core/zip/ZipReader.h"
#include "core/zip/ZipEntryList.h"
#include "platform/File.h"
#include "platform/Platform.h"

namespace drak::cli {

namespace {

const std::set<std::string> kPasswordOptions = {"password-fd", "password-file"};

// A folder or file given on the command line as a full path, without a trailing delimiter.
std::string FullPath(const std::string& path) {
  std::string text = platform::NormalPath(platform::AbsolutePath(path));
  while (text.size() > 1 && text.back() == platform::PathDelim) text.pop_back();
  return text;
}

// The user's password as text: from --password-fd, --password-file or typed on the terminal
// without echo (twice when a typing error would make an archive nobody can open).
std::string ObtainPassword(const TOptions& options, bool confirm) {
  if (options.Has("password-fd") && options.Has("password-file"))
    throw EUsageError("geef --password-fd of --password-file, niet allebei");
  if (options.Has("password-fd")) {
    const std::string text = options.Required("password-fd");
    char* end = nullptr;
    const long fd = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || fd < 0 || fd > 1 << 20)
      throw EUsageError("--password-fd vraagt het nummer van een bestandsdescriptor");
    return ReadSecretFromFd(static_cast<int>(fd), "bestandsdescriptor " + text);
  }
  if (options.Has("password-file")) return ReadSecretFromFile(options.Required("password-file"));
  if (!IsTerminal(STDIN_FILENO))
    throw EUsageError(
        "er is geen terminal om het wachtwoord te vragen; gebruik --password-file of "
        "--password-fd");
  const std::optional<std::string> password = ReadTerminalLine("Wachtwoord: ", true);
  if (!password) throw EAbort();
  if (confirm) {
    const std::optional<std::string> again = ReadTerminalLine("Herhaal het wachtwoord: ", true);
    if (!again) throw EAbort();
    if (*again != *password) throw EInOutError("De twee wachtwoorden zijn niet gelijk.");
  }
  return *password;
}

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// How a command reports: --json (one JSON object on standard output at the end) and --quiet
// (only errors and that summary).
struct TOutput {
  bool json = false;
  bool quiet = false;
};

TOutput OutputOf(const TOptions& options) { return {options.Has("json"), options.Has("quiet")}; }

// "ok" and, after a failure, the FOUT line's class and message.
void AddOutcome(TSummary& summary, bool ok, const std::string& failure) {
  summary.Boolean("ok", ok);
  if (ok) return;
  std::string errorClass, message = failure;
  if (failure.size() > 2 && failure[0] == '[') {
    const auto close = failure.find("] ");
    if (close != std::string::npos) {
      errorClass = failure.substr(1, close - 1);
      message = failure.substr(close + 2);
    }
  }
  summary.Text("error_class", errorClass);
  summary.Text("error", message);
}

// Runs run, a run that ends with finalLine on success, then has `after` add to and print the
// summary; an interrupted run ends the program by its signal once the run has cleaned up after
// itself and the summary is out.
int ExecuteRun(TTerminalSink& sink, const std::string& finalLine, const std::function<bool()>& run,
               const std::function<void(bool ok)>& after) {
  sink.Arm(finalLine);
  const bool ok = run();
  sink.Disarm();
  sink.EndRun();
  after(ok);
  if (!ok && InterruptSignal()) DieOfSignal(InterruptSignal());
  return ok ? 0 : 1;
}

// The sink of a run command, as --quiet and the terminal say.
void ConfigureSink(TTerminalSink& sink, const TOutput& output) { sink.SetQuiet(output.quiet); }

bool ShowBar(const TOutput& output) { return !output.quiet && IsTerminal(STDERR_FILENO); }

// Why path is not the data folder a command needs: missing, a file, or a folder that is none.
std::string NoDataFolder(const std::string& path) {
  platform::EntryInfo info;
  if (!platform::QueryEntry(path, info, platform::Links::Followed))
    return "de map " + path + " bestaat niet";
  if (info.kind != platform::EntryKind::Folder) return path + " is een bestand, geen map";
  return std::string(kInvalidDataFolderMessage) + " (" + path + ")";
}

// A local time in ISO 8601 with its offset from UTC ("2026-12-21T10:24:10+01:00").
std::string IsoLocalTime(FileTime t) {
  using namespace std::chrono;
  const LocalDateTime l = ToLocal(t);
  const sys_days date = year_month_day{year(l.year), month(static_cast<unsigned>(l.month)),
                                       day(static_cast<unsigned>(l.day))};
  const std::int64_t local = duration_cast<seconds>(date.time_since_epoch()).count() +
                             l.hour * 3600 + l.minute * 60 + l.second;
  const std::int64_t utc = floor<seconds>(t).time_since_epoch().count();
  const std::int64_t offset = (local - utc) / 60;
  const std::int64_t size = offset < 0 ? -offset : offset;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", l.year, l.month, l.day,
                l.hour, l.minute, l.second, offset < 0 ? '-' : '+', static_cast<int>(size / 60),
                static_cast<int>(size % 60));
  return buf;
}

// The licence numbers of a licence text ("A, B"), each once.
std::vector<std::string> LicenceList(const std::string& text) {
  std::vector<std::string> list;
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t at = text.find(", ", from);
    if (at == std::string::npos) at = text.size();
    if (at > from) list.push_back(text.substr(from, at - from));
    from = at + 2;
  }
  return list;
}

// The sizes of the entries of an archive, for the progress bar.
void ListArchiveSizes(const std::string& archive, TTerminalSink& sink) {
  std::unordered_map<std::string, std::int64_t> sizes;
  std::int64_t total = 0;
  try {
    zip::TZipReader reader;
    reader.SetFileName(archive);
    for (std::int64_t i = 0; i < reader.Count(); ++i) {
      const zip::ZipEntryInfo e = reader.Entry(i);
      if (e.isDirectory || UpperAscii(e.name) == "DRAK.INI") continue;
      sizes[e.name] = static_cast<std::int64_t>(e.size);
      total += static_cast<std::int64_t>(e.size);
    }
  } catch (const std::exception&) {
    return;
  }
  sink.SetEntrySizes(std::move(sizes), total);
}

// The installation list and the page around it, for the terminal: rows in memory, the popup
// as a status line on a terminal, Ctrl+C as the end of the search.
class TTerminalInstallList : public IInstallationList, public ISearchHost {
 public:
  struct Row {
    std::string licence, folder;
    std::vector<std::string> subItems;  // size text, entry count, date/time
    bool measured = false;
    std::int64_t bytes = 0, entries = 0;
    std::optional<FileTime> newest;
  };

  explicit TTerminalInstallList(bool statusLine) : FStatusLine(statusLine) {}

  int RowCount() const override { return static_cast<int>(FRows.size()); }
  std::string RowFolder(int row) const override { return FRows.at(row).folder; }
  int AddRow(const std::string& licence, const std::string& folder) override {
    Row row;
    row.licence = licence;
    row.folder = folder;
    FRows.push_back(std::move(row));
    return RowCount() - 1;
  }
  void AppendSubItem(int row, const std::string& text) override {
    FRows.at(row).subItems.push_back(text);
  }
  void SetRowMeasure(int row, std::int64_t bytes, std::int64_t entries,
                     const FileTime* newest) override {
    Row& r = FRows.at(row);
    r.measured = true;
    r.bytes = bytes;
    r.entries = entries;
    if (newest) r.newest = *newest;
  }
  int SelectedRow() const override { return FSelected; }
  void SelectRow(int row) override { FSelected = row; }

  void ShowPopup(const std::string& message, const std::string& title) override {
    if (FStatusLine) WriteAll(STDERR_FILENO, "\r" + title + " " + message + "\033[K");
  }
  void HidePopup() override {
    if (FStatusLine) WriteAll(STDERR_FILENO, "\r\033[K");
  }
  void ProcessMessages() override {
    if (InterruptSignal()) throw EAbort();
  }
  bool Busy() const override { return FBusy; }
  void SetBusy(bool busy) override { FBusy = busy; }

  const std::vector<Row>& Rows() const { return FRows; }

 private:
  bool FStatusLine;
  std::vector<Row> FRows;
  int FSelected = -1;
  bool FBusy = false;
};

// A tab would end a column early; a line break would start a new row.
std::string Column(std::string text) {
  for (char& c : text)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return text;
}

}  // namespace

OptionSpec ListOptions() { return {{}, {"json", "restore"}}; }

namespace {

const std::set<std::string> kOutputFlags = {"json", "quiet"};

OptionSpec WithOutputAndPassword(OptionSpec spec, bool password) {
  spec.flags.insert(kOutputFlags.begin(), kOutputFlags.end());
  if (password) spec.values.insert(kPasswordOptions.begin(), kPasswordOptions.end());
  return spec;
}

// Whether the archive holds the manifest that every backup of this tool begins with.
bool HasManifest(const std::string& archive) {
  try {
    zip::TZipReader reader;
    reader.SetFileName(archive);
    return reader.Find(kManifestName) >= 0;
  } catch (const std::exception&) {
    return false;
  }
}

// --keep N: after the new backup, the oldest dated backups of the same base name in its folder
// go so that N remain; each one is logged. Returns the paths removed.
std::vector<std::string> RemoveOlderBackups(const std::string& destination,
                                            const std::string& baseName, int keep, TRunLog& log) {
  const std::string folder = ExtractFilePath(destination);
  std::vector<platform::FolderEntry> entries;
  if (const auto s = platform::ListFolder(folder.empty() ? "." : folder, entries); !s) {
    WriteAll(STDERR_FILENO, "drak-cli: waarschuwing: de map " + folder +
                                " kan niet worden gelezen om oudere backups op te ruimen (" +
                                DescribeErrno(s.Code()) + ")\n");
    return {};
  }
  // Only plain files: a folder or a link of such a name is not a backup this tool wrote.
  std::vector<std::string> names;
  for (const platform::FolderEntry& e : entries)
    if (e.kind == platform::EntryKind::File) names.push_back(e.name);
  std::vector<std::string> removed;
  const std::vector<std::string> beyond =
      DatedBackupsBeyond(names, baseName, ExtractFileName(destination), keep);
  if (beyond.empty()) return removed;
  log.LogFmt("Opruimen van oudere backups (er blijven er %d)...", {std::to_string(keep)});
  for (const std::string& name : beyond) {
    const std::string path = folder + name;
    if (const auto s = platform::RemoveFile(path); !s) {
      WriteAll(STDERR_FILENO, "drak-cli: waarschuwing: de oudere backup " + path +
                                  " kan niet worden verwijderd (" +
                                  DescribePathError(s.Code(), path) + ")\n");
      continue;
    }
    log.LogFmt("Oudere backup verwijderd: %s", {path});
    removed.push_back(path);
  }
  return removed;
}

// The number of --keep: at least 1.
int KeepCount(const TOptions& options) {
  if (!options.Has("keep")) return 0;
  const std::string text = options.Required("keep");
  char* end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || n < 1 || n > 100000)
    throw EUsageError("--keep vraagt een aantal van ten minste 1, niet '" + text + "'");
  if (!options.Has("date"))
    throw EUsageError(
        "--keep gaat samen met --date: alleen backups met de datum in hun naam worden opgeruimd");
  return static_cast<int>(n);
}

// The base name with "{computer}" replaced by this computer's name.
std::string BaseName(const TOptions& options) {
  std::string name = options.Get("name");
  if (name.empty()) name = "Backup Quarn";
  const std::string placeholder = "{computer}";
  if (name.find(placeholder) != std::string::npos) {
    const std::string computer = GetLocalComputerName();
    if (computer.empty())
      throw EInOutError(
          "De naam van deze computer kan niet worden gelezen, voor {computer} in "
          "--name.");
    for (auto at = name.find(placeholder); at != std::string::npos;
         at = name.find(placeholder, at + computer.size()))
      name.replace(at, placeholder.size(), computer);
  }
  return name;
}

}  // namespace

OptionSpec BackupOptions() {
  return WithOutputAndPassword({{"source", "target", "name", "keep"}, {"date", "no-tool-copy"}},
                               true);
}

OptionSpec UndoOptions() { return WithOutputAndPassword({{"target", "point"}, {"list"}}, false); }

OptionSpec RestoreOptions() {
  return WithOutputAndPassword({{"archive", "target"}, {"migrate", "yes"}}, true);
}

OptionSpec VerifyOptions() { return WithOutputAndPassword({{"archive"}, {}}, true); }

int RunVerify(const TOptions& options, const TConfig& config) {
  const TOutput output = OutputOf(options);
  const std::string archive = FullPath(options.Required("archive"));
  const std::string password = ObtainPassword(options, /*confirm=*/false);
  const Clock::time_point started = Clock::now();
  TTerminalSink sink(ShowBar(output), TAnswerPolicy::AlwaysNo);
  ConfigureSink(sink, output);
  sink.SetPositionIsBytes(true);
  RunContext context;
  std::uint32_t lastPumpTick = 0;
  TRunLog log(sink, context, lastPumpTick);
  TSummary summary("verify");
  log.Log("Controleren van de backup...");
  try {
    sink.Arm({});
    const std::int64_t count =
        VerifyArchive(archive, MakeArchivePassword(config.passwordPrefix, password), nullptr,
                      [&](std::int64_t done, std::int64_t total) {
                        sink.Progress(static_cast<double>(done), static_cast<double>(total));
                      });
    sink.Disarm();
    sink.EndRun();
    log.LogFmt("Backup gecontroleerd: %d bestanden in orde", {std::to_string(count)});
    const bool drak = HasManifest(archive);
    if (!drak)
      WriteAll(STDERR_FILENO, "drak-cli: waarschuwing: " + archive +
                                  " is geen backup van de Migratie & Backup Tool: er staat geen " +
                                  kManifestName +
                                  " in. De bestanden erin zijn wel leesbaar en in orde.\n");
    AddOutcome(summary, true, {});
    summary.Text("archive", archive);
    summary.Number("entries", count);
    summary.Boolean("drak_backup", drak);
    summary.Seconds("seconds", SecondsSince(started));
    PrintSummary(summary, output.json);
    return 0;
  } catch (const std::exception& e) {
    sink.EndRun();
    log.LogFmt("FOUT: [%s] %s", {ErrorClassName(e), e.what()});
    AddOutcome(summary, false, sink.LastFailure());
    summary.Text("archive", archive);
    PrintSummary(summary, output.json);
    if (InterruptSignal()) DieOfSignal(InterruptSignal());
    return 1;
  }
}

int RunUndo(const TOptions& options) {
  const TOutput output = OutputOf(options);
  const std::string target = FullPath(options.Required("target"));
  const std::string dataFolder = ResolveDataFolder(target, /*foldersOnly=*/true);
  if (dataFolder.empty()) throw EUsageError(NoDataFolder(target));
  if (options.Has("list")) {
    if (options.Has("point")) throw EUsageError("--list en --point gaan niet samen");
    const std::vector<std::string> points = ListRestorePoints(dataFolder);
    if (output.json) {
      std::string json = "[";
      for (std::size_t i = 0; i < points.size(); ++i)
        json += (i ? ", " : "") + JsonString(points[i]);
      std::printf("%s]\n", json.c_str());
    } else {
      for (const std::string& point : points) std::printf("%s\n", point.c_str());
    }
    return 0;
  }
  // Undoing is short and is not stopped halfway: the sink is never armed here, so a Ctrl+C
  // waits until everything is back.
  TTerminalSink sink(false, TAnswerPolicy::AlwaysNo);
  ConfigureSink(sink, output);
  RunContext context;
  std::uint32_t lastPumpTick = 0;
  TRunLog log(sink, context, lastPumpTick);
  TSummary summary("undo");
  try {
    const std::string point = UndoRestorePoint(dataFolder, options.Get("point"),
                                               [&log](const std::string& line) { log.Log(line); });
    AddOutcome(summary, true, {});
    summary.Text("target", dataFolder);
    summary.Text("point", point);
    PrintSummary(summary, output.json);
    return 0;
  } catch (const std::exception& e) {
    log.LogFmt("FOUT: [%s] %s", {ErrorClassName(e), e.what()});
    AddOutcome(summary, false, sink.LastFailure());
    summary.Text("target", dataFolder);
    PrintSummary(summary, output.json);
    return 1;
  }
}

int RunList(const TOptions& options) {
  const bool restore = options.Has("restore");
  TTerminalInstallList list(IsTerminal(STDERR_FILENO));
  TInstallationSearch search(list, list,
                             restore ? TSearchVariant::Restore : TSearchVariant::Backup);
  search.FindInstallations();

  std::string out;
  if (options.Has("json")) {
    // Numbers as numbers, times in ISO 8601 with their offset, and the texts the wizard shows
    // under keys of their own.
    out = "[";
    bool first = true;
    for (const auto& row : list.Rows()) {
      out += first ? "\n" : ",\n";
      first = false;
      std::string licences = "[";
      for (const std::string& l : LicenceList(row.licence))
        licences += (licences.size() > 1 ? ", " : "") + JsonString(l);
      out += "  {\"folder\": " + JsonString(row.folder) + ", \"licences\": " + licences +
             "], \"licence_text\": " + JsonString(row.licence);
      if (row.measured && row.subItems.size() == 3) {
        const std::string& newest = row.subItems[2];
        out += ", \"bytes\": " + std::to_string(row.bytes) +
               ", \"size_text\": " + JsonString(row.subItems[0]) +
               ", \"entries\": " + std::to_string(row.entries) + ", \"newest\": " +
               (row.newest ? JsonString(IsoLocalTime(*row.newest)) : std::string("null")) +
               ", \"newest_text\": " + (row.newest ? JsonString(newest) : std::string("null"));
      }
      out += "}";
    }
    out += first ? "]\n" : "\n]\n";
  } else {
    for (const auto& row : list.Rows()) {
      out += Column(row.licence) + "\t" + Column(row.folder);
      for (const std::string& sub : row.subItems) out += "\t" + Column(sub);
      out += "\n";
    }
  }
  std::fputs(out.c_str(), stdout);
  return 0;
}

int RunBackup(const TOptions& options, const TConfig& config) {
  const TOutput output = OutputOf(options);
  const std::string source = FullPath(options.Required("source"));
  const std::string target = FullPath(options.Required("target"));
  const int keep = KeepCount(options);
  const std::string name = BaseName(options);
  if (!IsValidFileName(name))
    throw EUsageError("de naam '" + name +
                      "' bevat tekens die in een bestandsnaam niet zijn toegestaan");
  // As on the source page: the folder itself, its "Data" folder or the "Data" beside it.
  const std::string dataFolder = ResolveDataFolder(source, false);
  if (dataFolder.empty()) throw EUsageError(NoDataFolder(source));
  if (!platform::IsFolder(target)) {
    platform::EntryInfo info;
    if (platform::QueryEntry(target, info, platform::Links::Followed))
      throw EUsageError("de doelmap " + target + " is een bestand, geen map");
    throw EUsageError("de doelmap " + target + " bestaat niet");
  }
  const std::string password = ObtainPassword(options, /*confirm=*/true);
  const Clock::time_point started = Clock::now();

  // What the source page stores for a folder it was given.
  BackupRequest request;
  request.sourceFolder = dataFolder;
  try {
    request.licenceCode = ReadLicenceNumbers(dataFolder + "Database");
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& e) {
    // The licence numbers are information only, and a damaged database is just when a backup
    // is needed: the wizard warns and goes on without them, and so does this.
    WriteAll(STDERR_FILENO, std::string("drak-cli: waarschuwing: ") + e.what() + "\n" +
                                kLicenceUnreadableWarning + "\n");
  }
  // The folder is read once: for its measure and the run's entries, whose sizes the bar shows.
  request.listing = zip::TFolderListing::Read(dataFolder, [] {
    if (InterruptSignal()) throw EAbort();
  });
  const FolderMeasure measure = MeasureFolder(*request.listing);
  request.filesSize = SizeToText(measure.totalSize);
  request.filesCount = std::to_string(measure.entryCount);

  // What the target page stores. The tool goes beside the archive, as the wizard's does, but
  // never onto itself.
  RunContext context;
  context.passwordPrefix = config.passwordPrefix;
  const std::string programFolder = ExtractFilePath(context.programFile);
  const bool ownFolder = UpperAscii(IncludeTrailingPathDelimiter(target)) ==
                         UpperAscii(IncludeTrailingPathDelimiter(programFolder));
  request.targetFolder = target;
  request.targetFilename = name;
  request.password = password;
  request.addDate = options.Has("date");
  request.copyTool = !options.Has("no-tool-copy") && !ownFolder;

  TTerminalSink sink(ShowBar(output), TAnswerPolicy::AlwaysNo);
  ConfigureSink(sink, output);
  // The bar's sizes come from the run itself, from the entries it lists.
  TBackupRun run(sink, context);
  return ExecuteRun(
      sink, "Backup voltooid!", [&] { return run.Execute(request); },
      [&](bool ok) {
        const BackupResult& result = run.Result();
        std::vector<std::string> removed;
        if (ok && keep > 0) {
          std::uint32_t lastPumpTick = 0;
          TRunLog log(sink, context, lastPumpTick);
          removed = RemoveOlderBackups(result.destination, name, keep, log);
        }
        TSummary summary("backup");
        AddOutcome(summary, ok, sink.LastFailure());
        summary.Text("archive", result.destination);
        if (ok) {
          summary.Number("bytes", result.bytes);
          summary.Number("entries", result.entries);
        }
        summary.Seconds("seconds", SecondsSince(started));
        if (ok) {
          summary.Number("removed", static_cast<std::int64_t>(removed.size()));
          summary.TextList("removed_archives", removed);
        }
        PrintSummary(summary, output.json);
      });
}

int RunRestore(const TOptions& options, const TConfig& config) {
  const TOutput output = OutputOf(options);
  const std::string archive = FullPath(options.Required("archive"));
  const std::string target = FullPath(options.Required("target"));
  // As on the restore target page: the four folders are enough.
  const std::string dataFolder = ResolveDataFolder(target, /*foldersOnly=*/true);
  if (dataFolder.empty()) throw EUsageError(NoDataFolder(target));
  const std::string password = ObtainPassword(options, /*confirm=*/false);
  const Clock::time_point started = Clock::now();

  // What the restore pages store.
  RestoreRequest request;
  request.archive = archive;
  request.password = password;
  request.targetFolder = IncludeTrailingPathDelimiter(dataFolder);
  request.migrate = options.Has("migrate");

  const TAnswerPolicy answers = options.Has("yes")         ? TAnswerPolicy::AlwaysYes
                                : IsTerminal(STDIN_FILENO) ? TAnswerPolicy::Ask
                                                           : TAnswerPolicy::AlwaysNo;
  TTerminalSink sink(ShowBar(output), answers);
  ConfigureSink(sink, output);
  ListArchiveSizes(archive, sink);
  RunContext context;
  context.passwordPrefix = config.passwordPrefix;
  TRestoreRun run(sink, std::move(context));
  return ExecuteRun(
      sink, "Herstel voltooid!",
      [&] {
        return run.Execute(request, [&sink](const std::string& question) {
          return sink.AskWarningYesNo(question);
        });
      },
      [&](bool ok) {
        const RestoreResult& result = run.Result();
        TSummary summary("restore");
        AddOutcome(summary, ok, sink.LastFailure());
        summary.Text("archive", archive);
        summary.Text("target", request.targetFolder);
        if (ok) {
          summary.Number("restored", result.filesRestored);
          summary.Number("replaced", result.filesReplaced);
          if (result.restorePointFolder.empty())
            summary.Null("restore_point");
          else
            summary.Text("restore_point", result.restorePointFolder);
        }
        summary.Seconds("seconds", SecondsSince(started));
        PrintSummary(summary, output.json);
      });
}

}  // namespace drak::cli
