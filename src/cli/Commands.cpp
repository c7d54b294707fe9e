// The commands of drak-cli: the same searches and runs as the wizard, on a terminal or in a
// script.
#include "cli/Commands.h"

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <unordered_map>
#include <vector>

#include "cli/Terminal.h"
#include "cli/TerminalSink.h"
#include "core/backup/Archive.h"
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
#include "core/zip/ZipWriter.h"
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

// Runs run, a run that ends with finalLine on success; an interrupted run ends the program by
// its signal once the run has cleaned up after itself.
int ExecuteRun(TTerminalSink& sink, const std::string& finalLine,
               const std::function<bool()>& run) {
  sink.Arm(finalLine);
  const bool ok = run();
  sink.Disarm();
  sink.EndRun();
  if (!ok && InterruptSignal()) DieOfSignal(InterruptSignal());
  return ok ? 0 : 1;
}

// The sizes of the entries a backup of dataFolder will hold, for the progress bar. Empty when
// they cannot be listed; the run itself then says what is wrong.
void ListBackupSizes(const std::string& dataFolder,
                     const std::shared_ptr<const zip::TFolderListing>& listing,
                     TTerminalSink& sink) {
  std::unordered_map<std::string, std::int64_t> sizes;
  std::int64_t total = 0;
  try {
    const std::string runFolder = CreatePrivateRunFolder(GetTempFolder());
    struct Remove {
      std::string folder;
      ~Remove() { ::rmdir(folder.c_str()); }
    } remove{runFolder};
    zip::TZipWriter writer;
    writer.SetListing(listing);
    AddBackupEntries(writer, runFolder, dataFolder);
    for (const zip::TZipListedEntry& e : writer.Entries()) {
      if (e.folder) continue;
      sizes[e.storedName] = e.listedSize;
      total += e.listedSize;
    }
  } catch (const std::exception&) {
    return;
  }
  sink.SetEntrySizes(std::move(sizes), total);
}

// The same for the entries of an archive.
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
  };

  explicit TTerminalInstallList(bool statusLine) : FStatusLine(statusLine) {}

  int RowCount() const override { return static_cast<int>(FRows.size()); }
  std::string RowFolder(int row) const override { return FRows.at(row).folder; }
  int AddRow(const std::string& licence, const std::string& folder) override {
    FRows.push_back({licence, folder, {}});
    return RowCount() - 1;
  }
  void AppendSubItem(int row, const std::string& text) override {
    FRows.at(row).subItems.push_back(text);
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

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// A tab would end a column early; a line break would start a new row.
std::string Column(std::string text) {
  for (char& c : text)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return text;
}

}  // namespace

OptionSpec ListOptions() { return {{}, {"json", "restore"}}; }

OptionSpec BackupOptions() {
  OptionSpec spec{{"source", "target", "name"}, {"date", "no-tool-copy"}};
  spec.values.insert(kPasswordOptions.begin(), kPasswordOptions.end());
  return spec;
}

OptionSpec UndoOptions() { return {{"target", "point"}, {"list"}}; }

OptionSpec RestoreOptions() {
  OptionSpec spec{{"archive", "target"}, {"migrate", "yes"}};
  spec.values.insert(kPasswordOptions.begin(), kPasswordOptions.end());
  return spec;
}

OptionSpec VerifyOptions() {
  OptionSpec spec{{"archive"}, {}};
  spec.values.insert(kPasswordOptions.begin(), kPasswordOptions.end());
  return spec;
}

int RunVerify(const TOptions& options, const TConfig& config) {
  const std::string archive = FullPath(options.Required("archive"));
  const std::string password = ObtainPassword(options, /*confirm=*/false);
  TTerminalSink sink(IsTerminal(STDERR_FILENO), TAnswerPolicy::AlwaysNo);
  sink.SetPositionIsBytes(true);
  RunContext context;
  std::uint32_t lastPumpTick = 0;
  TRunLog log(sink, context, lastPumpTick);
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
    return 0;
  } catch (const std::exception& e) {
    sink.EndRun();
    log.LogFmt("FOUT: [%s] %s", {ErrorClassName(e), e.what()});
    if (InterruptSignal()) DieOfSignal(InterruptSignal());
    return 1;
  }
}

int RunUndo(const TOptions& options) {
  const std::string target = FullPath(options.Required("target"));
  const std::string dataFolder = ResolveDataFolder(target, /*foldersOnly=*/true);
  if (dataFolder.empty())
    throw EUsageError(std::string(kInvalidDataFolderMessage) + " (" + target + ")");
  if (options.Has("list")) {
    if (options.Has("point")) throw EUsageError("--list en --point gaan niet samen");
    for (const std::string& point : ListRestorePoints(dataFolder))
      std::printf("%s\n", point.c_str());
    return 0;
  }
  // Undoing is short and is not stopped halfway: the sink is never armed here, so a Ctrl+C
  // waits until everything is back.
  TTerminalSink sink(false, TAnswerPolicy::AlwaysNo);
  RunContext context;
  std::uint32_t lastPumpTick = 0;
  TRunLog log(sink, context, lastPumpTick);
  try {
    UndoRestorePoint(dataFolder, options.Get("point"),
                     [&log](const std::string& line) { log.Log(line); });
    return 0;
  } catch (const std::exception& e) {
    log.LogFmt("FOUT: [%s] %s", {ErrorClassName(e), e.what()});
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
    out = "[";
    bool first = true;
    for (const auto& row : list.Rows()) {
      out += first ? "\n" : ",\n";
      first = false;
      out +=
          "  {\"licence\": " + JsonString(row.licence) + ", \"folder\": " + JsonString(row.folder);
      if (row.subItems.size() == 3) {
        const std::string& newest = row.subItems[2];
        out += ", \"size\": " + JsonString(row.subItems[0]) + ", \"entries\": " + row.subItems[1] +
               ", \"newest\": " + (newest == "?" ? std::string("null") : JsonString(newest));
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
  const std::string source = FullPath(options.Required("source"));
  const std::string target = FullPath(options.Required("target"));
  std::string name = options.Get("name");
  if (name.empty()) name = "Backup Quarn";
  if (!IsValidFileName(name))
    throw EUsageError("de naam '" + name +
                      "' bevat tekens die in een bestandsnaam niet zijn toegestaan");
  // As on the source page: the folder itself, its "Data" folder or the "Data" beside it.
  const std::string dataFolder = ResolveDataFolder(source, false);
  if (dataFolder.empty())
    throw EUsageError(std::string(kInvalidDataFolderMessage) + " (" + source + ")");
  if (!platform::IsFolder(target)) throw EUsageError("de doelmap " + target + " bestaat niet");
  const std::string password = ObtainPassword(options, /*confirm=*/true);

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
  // The folder is read once: for its measure, the progress bar's sizes and the run's entries.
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

  TTerminalSink sink(IsTerminal(STDERR_FILENO), TAnswerPolicy::AlwaysNo);
  ListBackupSizes(dataFolder, request.listing, sink);
  TBackupRun run(sink, std::move(context));
  return ExecuteRun(sink, "Backup voltooid!", [&] { return run.Execute(request); });
}

int RunRestore(const TOptions& options, const TConfig& config) {
  const std::string archive = FullPath(options.Required("archive"));
  const std::string target = FullPath(options.Required("target"));
  // As on the restore target page: the four folders are enough.
  const std::string dataFolder = ResolveDataFolder(target, /*foldersOnly=*/true);
  if (dataFolder.empty())
    throw EUsageError(std::string(kInvalidDataFolderMessage) + " (" + target + ")");
  const std::string password = ObtainPassword(options, /*confirm=*/false);

  // What the restore pages store.
  RestoreRequest request;
  request.archive = archive;
  request.password = password;
  request.targetFolder = IncludeTrailingPathDelimiter(dataFolder);
  request.migrate = options.Has("migrate");

  const TAnswerPolicy answers = options.Has("yes")         ? TAnswerPolicy::AlwaysYes
                                : IsTerminal(STDIN_FILENO) ? TAnswerPolicy::Ask
                                                           : TAnswerPolicy::AlwaysNo;
  TTerminalSink sink(IsTerminal(STDERR_FILENO), answers);
  ListArchiveSizes(archive, sink);
  RunContext context;
  context.passwordPrefix = config.passwordPrefix;
  TRestoreRun run(sink, std::move(context));
  return ExecuteRun(sink, "Herstel voltooid!", [&] {
    return run.Execute(
        request, [&sink](const std::string& question) { return sink.AskWarningYesNo(question); });
  });
}

}  // namespace drak::cli
