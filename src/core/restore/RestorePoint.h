// Restore points: the files a restore replaced and the ones it created, kept so that the restore
// can be undone, rolled back when it fails, and finished putting back after a kill.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/DateTime.h"

namespace drak {

// The folder at the root of a data folder that holds its restore points. A backup never takes
// it: only Database's databases and update file and the Uitvoer tree are stored.
inline constexpr const char* kRestorePointsFolder = "DRAK-herstelpunt";
// How many restore points a data folder keeps.
inline constexpr std::size_t kRestorePointsKept = 3;

using TRestoreLog = std::function<void(const std::string& line)>;

// Throws EInOutError (Dutch) when the data folder's DRAK-herstelpunt is there but is a link, not
// a folder, or not the running user's: kept files written there would land wherever the link
// leads, and a point someone else can change cannot be trusted to put files back. A missing
// folder is fine.
void CheckRestorePointsFolder(const std::string& dataFolder);

// Finished restore points of a data folder, newest first. The order is that of the points'
// sequence numbers (kept in their lists, one higher than any point before), so a clock set back
// or a change of time zone cannot make an older point look newer; points of earlier versions
// without one come after all others, ordered by their folder names ("yyyy-mm-dd hh.mm.ss", the
// local time of the restore).
std::vector<std::string> ListRestorePoints(const std::string& dataFolder);

// Completes what a restore (or an undo) that was killed or lost its power in the middle left
// undone: for every point whose list says it is unfinished and whose process is gone, the kept
// files are put back, the files and folders that run created are removed, and so are the
// temporary files that run left; the point then goes. Logged through `log` in Dutch. Answers the
// names of the points rolled back (none when nothing was unfinished). Throws EInOutError when
// something cannot be put back; the point then stays for the next try. A restore calls this
// before it plans anything; UndoRestorePoint calls it first.
std::vector<std::string> RecoverUnfinishedRestore(const std::string& dataFolder,
                                                  const TRestoreLog& log);

// Undoes the restore of a point (the newest when pointName is empty): first completes an
// unfinished restore (RecoverUnfinishedRestore; when that rolled one back and no name was given,
// that was the undo and nothing more is done). Then it keeps the current version of every file it
// will replace or remove in a new restore point, logging each file that changed since the restore,
// puts back the kept files with the same atomic replacement the restore uses and removes the
// files and folders the restore created; the point undone goes, the new one is the newest, so
// the next undo undoes this one. A failure halfway puts everything back as it was before the
// undo. Every path it touches must lie in the data folder, or beyond a link that was there at
// the restore, or in the point. Each step is logged through `log` in Dutch. Returns the name of
// the point undone. Throws EInOutError (Dutch message) when there is none or it cannot be undone.
std::string UndoRestorePoint(const std::string& dataFolder, const std::string& pointName,
                             const TRestoreLog& log,
                             FileTime now = std::chrono::system_clock::now());

// Removes every finished restore point of the data folder but `current` and the newest others up
// to `keep` in all, and the ones a killed run left before it wrote their list (it had replaced
// nothing yet). A point whose list says it is unfinished stays: it holds what a killed run
// replaced, until RecoverUnfinishedRestore puts it back. Points in use in this process stay.
// Errors are ignored.
void PruneRestorePoints(const std::string& dataFolder, const std::string& current,
                        std::size_t keep = kRestorePointsKept);

// The restore point that one restore makes before it replaces anything: Keep() every file about
// to be replaced, list the files and folders it will create, Seal() (from then on the point says
// on the disk that its restore is unfinished), and Finish() once the restore has succeeded. A
// restore that fails after Seal() calls RollBack(). A point that is not finished is removed again
// when it is destroyed, unless the target changed meanwhile (see Discard). Errors are EInOutError
// in Dutch.
class TRestorePoint {
 public:
  // Makes DRAK-herstelpunt/<now as local "yyyy-mm-dd hh.mm.ss">/ in the data folder; when a point
  // of that second exists already, the next free second is taken. Refuses a points folder that
  // CheckRestorePointsFolder refuses.
  TRestorePoint(const std::string& dataFolder, FileTime now);
  ~TRestorePoint();
  TRestorePoint(const TRestorePoint&) = delete;
  TRestorePoint& operator=(const TRestorePoint&) = delete;

  // Called between the chunks of a copy, so a long copy can keep a window alive.
  void SetPump(std::function<void()> pump) { FPump = std::move(pump); }

  // Keeps the current file at dataFolder/relPath ('/' between the parts) under the same relative
  // path in the point: a hard link on the same file system, a copy elsewhere.
  void Keep(const std::string& relPath);
  void AddCreatedFile(const std::string& relPath);
  void AddCreatedFolder(const std::string& relPath);
  // Writes the point's list, marked unfinished, and flushes the point to the disk; only a sealed
  // point is listed.
  void Seal();
  // The restore succeeded: the list is rewritten (atomically, flushed) as finished, with the state
  // of every file the restore wrote, so that an undo can tell which ones changed since.
  void Finish();
  // For a restore that failed or was interrupted after Seal(): puts back every kept file that was
  // replaced (the same atomic replacement, with its mode and time), removes every file and every
  // folder the point lists as created (folders deepest first, each only when empty), logging
  // each step, and then removes the point, since everything in it is back. When something cannot
  // be put back it goes on with the rest, then throws EInOutError naming the first failure and
  // keeps the point, still marked unfinished, so that the next restore or undo tries again.
  void RollBack(const std::function<void(const std::string& line)>& log);
  // For a restore that did not succeed. Removes the point when the target is as it was (no kept
  // file was replaced, no listed file was created) and answers true; answers false and leaves
  // the point in place when the restore changed something, since the point then holds the only
  // copy of what it replaced.
  bool Discard() noexcept;

  // The point's folder, ending in '/', and its name ("yyyy-mm-dd hh.mm.ss").
  const std::string& Folder() const { return FFolder; }
  const std::string& Name() const { return FName; }

 private:
  struct Kept {
    std::string relPath;
    std::uint64_t device;
    std::uint64_t fileId;
    bool isLink;
  };

  enum class State { Open, Finished, Removed, Left };
  // Writes the point's list through `out`, a piece at a time.
  void WriteList(bool finished, const std::function<void(const char*, std::size_t)>& out) const;
  void RecordLinksOn(const std::string& relPath, std::set<std::string>& checked);

  std::string FRoot;  // the data folder, ending in '/'
  std::string FName;
  std::string FFolder;
  std::string FMoment;  // UTC, "yyyy-mm-ddThh:mm:ssZ"
  std::uint64_t FSequence = 0;
  bool FMadePointsFolder = false;
  std::vector<Kept> FKept;
  std::vector<std::string> FCreatedFiles, FCreatedFolders;
  // The links to folders on the listed paths, by relative path, with where they lead.
  std::map<std::string, std::string> FFolderLinks;
  std::function<void()> FPump;
  State FState = State::Open;
};

}  // namespace drak
