// The restore run: reads a backup archive and puts its databases and documents into a data folder.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/run/RunBase.h"
#include "core/run/RunRequest.h"

namespace drak {

class TRestorePoint;
namespace zip {
class TZipReader;
struct ZipEntryInfo;
}  // namespace zip

// Asked before a restore of a backup that another computer made (caption "Bevestig", a warning
// icon, Yes and No, No the default).
inline constexpr const char* kOriginQuestion =
    "Deze backup komt oorspronkelijk niet van deze computer!\r\n\r\n"
    "Doorgaan met herstellen van de gegevens?";

// Asks the user a question with Yes and No; true: Yes.
using TAskYesNo = std::function<bool(const std::string& question)>;

class TRestoreRun : private TRunBase {
 public:
  // The page keeps one run object for its whole life and opens and restores per click.
  TRestoreRun(IRunSink& sink, RunContext context);
  ~TRestoreRun();

  // The start button's work: Open, then, when the backup comes from another computer, ask with
  // kOriginQuestion, then Restore (which gives up when the answer is No). Returns true when the
  // restore succeeded.
  bool Execute(const RestoreRequest& request, const TAskYesNo& ask);

  // The first half of the start button's work: "Starten gegevensherstel...", then the archive
  // is opened and its manifest read. Returns false after one "FOUT: [class] message" line when
  // that fails. originDiffers tells that the backup was made on another computer (or does not
  // say where) and the run is a restore, not a migrate: the user is then asked kOriginQuestion
  // before Restore.
  bool Open(const RestoreRequest& request, bool& originDiffers);
  // The second half, after an Open that succeeded: with proceed, the restore itself and then
  // "Herstel voltooid!"; without, "FOUT: [EAbort] Operation aborted" and nothing is changed.
  // Either way the archive is closed and the run folder removed. Returns true on success;
  // Result() then tells what the run did, also after a failure.
  bool Restore(bool proceed);
  const RestoreResult& Result() const { return FResult; }

 private:
  // Closes the archive and removes the run folder.
  void Close();
  // The restore of the open archive; throws on failure.
  void RestoreArchive();

  // An archive entry that the run writes, with its target below the target root, its parts
  // joined by '/' ("Database/x.mdb" or "Rapport/Uitvoer/.../y.pdf").
  struct PlannedEntry {
    std::int64_t index = -1;
    std::string rel;
    std::size_t madeFrom = 0;  // parts from here to the file name are folders this entry makes
    bool isNew = false;        // no file has that name now, nor does an earlier entry write one
  };
  // What the whole run will do to the target, known before anything is written. Paths are
  // relative to the target root, with '/' between the parts.
  struct Plan {
    std::vector<PlannedEntry> entries;
    // The files it creates are the entries marked isNew.
    std::vector<std::string> replaced, createdFolders;
    // What the run writes on each disk (by the device of the deepest folder that exists).
    struct Volume {
      std::string folder;  // an existing folder on it
      std::uint64_t bytes = 0;
      std::uint64_t entries = 0;  // files and folders made
    };
    std::vector<Volume> volumes;
  };

  // Writes the planned entries into the target, several at a time, placed in plan order, and
  // then puts the lists of the folders whose names changed on the disk.
  void ExtractPlan(const Plan& plan, const std::string& targetRoot);
  void RemoveStaleFiles(const std::string& targetRoot);
  // Routes every entry and checks the whole plan, against itself and against the target and
  // its file systems, before anything in the target is written. The parts of a planned entry
  // are the names as they exist in the target, or as they will be created.
  Plan PlanEntries(const std::string& targetRoot);
  // The checks that need the whole plan: room on every disk, and no file to replace in use by
  // another program. Throws before anything is changed.
  void CheckPlan(const Plan& plan, const std::string& targetRoot);
  // Extracts the manifest into fileName; an archive without one leaves no file. A manifest
  // larger than any real one is refused before it is read (EZipDataError).
  void ExtractManifest(const std::string& fileName);
  // Keeps the files the plan replaces and lists those it creates; nullptr for an empty plan.
  std::unique_ptr<TRestorePoint> MakeRestorePoint(const std::string& targetRoot, const Plan& plan);

  // The names in the target's folders, read once per folder and run, found ignoring case.
  class FolderIndex;

  RestoreRequest FRequest;  // of the run opened last
  RestoreResult FResult;
  // Between Open and the end of Restore: the run folder and the open archive.
  std::unique_ptr<TRunFolder> FRunFolder;
  std::unique_ptr<zip::TZipReader> FOpenReader;
  zip::TZipReader* FReader = nullptr;  // the open archive while RestoreArchive runs
  FolderIndex* FIndex = nullptr;       // likewise
  std::size_t FPlaced = 0;             // files the running restore has put in place
  // The restore point that a failed run leaves because it changed the target; empty otherwise.
  std::string FRestorePointLeft;
};

}  // namespace drak
