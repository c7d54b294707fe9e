// TReplacementFile: a file written beside its final name and put in place only when complete.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "core/DateTime.h"
#include "core/Errors.h"
#include "platform/File.h"

namespace drak {

// Writes new content for folder/name without touching an existing file of that name until
// Commit(): the data goes to an unnamed file (or one named by NewTemporaryName, which a later
// run recognises and removes when this process is gone) in the same folder, is
// flushed to the disk and then renamed over the old file in one step. Destroying the object
// without Commit() leaves the old file as it was and nothing of the new one behind; a killed
// process leaves nothing behind either where the file system offers unnamed files. Errors
// are EInOutError with a Dutch message that names the file.
class TReplacementFile {
 public:
  TReplacementFile(const std::string& folder, const std::string& name);
  // The same in a folder that the caller has open already and shares between its files (many
  // files of one folder then cost one open of it).
  TReplacementFile(std::shared_ptr<const platform::Folder> dir, const std::string& folder,
                   const std::string& name);
  ~TReplacementFile();
  TReplacementFile(const TReplacementFile&) = delete;
  TReplacementFile& operator=(const TReplacementFile&) = delete;

  // Writes at the end of the file. Every few MiB the disk is told to start writing what came
  // before, so that a large file is mostly on the disk by the time it is flushed.
  void Write(const char* data, std::size_t size);
  // Tells the disk to start writing everything written so far, without waiting for it.
  void StartWriteBack() noexcept;
  // The permission bits the file gets (for example those of the file it copies).
  void SetMode(unsigned mode);
  // The last-write time the file gets; a failure to set it is ignored.
  void SetModified(FileTime time) noexcept;
  // Flushes the content and puts the file in place under its final name.
  void Commit();
  // The caller knows that the final name is not taken: Place() then gives the file that name
  // directly, without a temporary name and without holding an old file (and still never
  // replaces a file that appeared meanwhile: it falls back to the usual rename over it).
  void SetNew(bool isNew) { FNew = isNew; }

  // Commit() in two steps, for callers that replace many files: Flush() (of this file alone: a
  // flush of the whole file system is none on file systems through FUSE, such as ntfs-3g, sshfs
  // or cloud mounts) and then Place(), which renames the flushed file over the old one. Place()
  // must come after Flush().
  void Flush();
  void Place();
  // What Place() would close: the folder, and a handle that keeps the replaced file alive
  // (closed when there was none).
  struct Leftovers {
    std::shared_ptr<const platform::Folder> folder;
    platform::File replaced;
  };
  // Place() that leaves closing to the caller, in `left`. A replaced file's space is freed
  // when its last handle is closed, which for a large file takes longer than the rename; a
  // caller that replaces many files closes these on another thread, so the renames do not
  // wait for it.
  void Place(Leftovers& left);

  // The full path of the final file.
  const std::string& Path() const { return FPath; }

  // Whether unnamed temporary files are tried first (the default); tests switch them off to
  // exercise the named fallback that other file systems get.
  static void SetUseUnnamedFiles(bool use);
  // Called at the start of every Place(), with the final path: lets a test stop a process
  // between writing a file and putting it in place. Null (the default) for none.
  static void SetBeforePlaceHook(void (*hook)(const std::string& path));

 private:
  void Discard() noexcept;
  void Create();

  std::string FFolder;
  std::string FName;
  std::string FPath;
  std::string FTempName;  // empty while the file has no name (unnamed temporary file)
  std::shared_ptr<const platform::Folder> FDir;
  platform::File FFile;
  bool FUnnamed = false;
  bool FNew = false;
  unsigned long long FWritten = 0;      // bytes written so far
  unsigned long long FWriteBackAt = 0;  // the disk was told to write everything before this
};

}  // namespace drak
