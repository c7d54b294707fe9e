// Restore points: the files a restore replaced and the ones it created, kept so that the restore
// can be undone.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <cstdint>
#include <vector>

#include "core/DateTime.h"

namespace drak {

// The folder at the root of a data folder that holds its restore points. A backup never takes
// it: only Database's databases and update file and the Uitvoer tree are stored.
inline constexpr const char* kRestorePointsFolder = "DRAK-herstelpunt";
// How many restore points a data folder keeps.
inline constexpr std::size_t kRestorePointsKept = 3;

// Restore points of a data folder, newest first (folder names "yyyy-mm-dd hh.mm.ss").
std::vector<std::string> ListRestorePoints(const std::string& dataFolder);

// Puts back the files kept in the restore point (the newest when pointName is empty) with the
// same atomic replacement the restore uses (TReplacementFile) and removes the files that restore
// created; each step logged through `log` in Dutch. Returns the name of the point undone. Throws
// EInOutError (Dutch message) when there is none or it cannot be undone.
std::string UndoRestorePoint(const std::string& dataFolder, const std::string& pointName,
                             const std::function<void(const std::string& line)>& log);

// Removes every restore point of the data folder but `current` and the newest others up to
// `keep` in all, and the unfinished ones that a killed run left. Errors are ignored.
void PruneRestorePoints(const std::string& dataFolder, const std::string& current,
                        std::size_t keep = kRestorePointsKept);

// The restore point that one restore makes before it replaces anything: Keep() every file about
// to be replaced, list the files and folders it will create, Seal(), and Finish() once the
// restore has succeeded. A point that is not finished is removed again when it is destroyed,
// unless the target changed meanwhile (see Discard). Errors are EInOutError in Dutch.
class TRestorePoint {
 public:
  // Makes DRAK-herstelpunt/<now as "yyyy-mm-dd hh.mm.ss">/ in the data folder; when a point of
  // that second exists already, the next free second is taken.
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
  // Writes the point's list and flushes the point to the disk; only a sealed point is listed.
  void Seal();
  // The restore succeeded: the point stays.
  void Finish() { FState = State::Finished; }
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
  };

  enum class State { Open, Finished, Removed, Left };
  std::string FRoot;  // the data folder, ending in '/'
  std::string FName;
  std::string FFolder;
  bool FMadePointsFolder = false;
  std::vector<Kept> FKept;
  std::vector<std::string> FCreatedFiles, FCreatedFolders;
  std::function<void()> FPump;
  State FState = State::Open;
};

}  // namespace drak
