// Files, folders and child processes: the one way the core reaches the file system and other
// programs. Paths are UTF-8 text; every call that can fail returns a Status carrying the
// system's own error number, so the caller can say in its own words what failed and why.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// <windows.h> makes CreateFile a macro for CreateFileW; Folder::CreateFile keeps its own name
// wherever this header comes after it (a source that includes <windows.h> after this header
// undefines the macro itself).
#ifdef CreateFile
#undef CreateFile
#endif

namespace drak::platform {

// ---- Errors --------------------------------------------------------------------------------

// What kind of failure a system error number stands for, the same on every system.
enum class ErrorKind {
  None,
  NotFound,      // the file or a folder on its path does not exist
  NotFolder,     // a part of the path is not a folder
  IsFolder,      // a folder is in the place of a file
  Exists,        // the name is already taken
  NoAccess,      // no permission, or the file is in use
  ReadOnly,      // the file system is read-only
  DiskFull,      // no space left, or the user's quota is used up
  FileTooLarge,  // the file would grow beyond what the file system or the user allows
  NameTooLong,   // a name or the path is too long
  LinkLoop,      // too many links on the path
  Io,            // the disk itself failed
  NotSupported,  // the file system cannot do this
  Other
};

ErrorKind ClassifyError(int code);
// The system's error number that stands for a kind (the first one ClassifyError maps to it).
int SystemErrorCode(ErrorKind kind);
// The system's own description of an error number (in the system's language).
std::string SystemErrorText(int code);

// The result of one call: success, or the system's error number (errno on POSIX,
// GetLastError on Windows).
class [[nodiscard]] Status {
 public:
  Status() = default;
  explicit Status(int code) : FCode(code) {}
  bool Ok() const { return FCode == 0; }
  explicit operator bool() const { return FCode == 0; }
  int Code() const { return FCode; }
  ErrorKind Kind() const { return ClassifyError(FCode); }

 private:
  int FCode = 0;
};

// ---- Entries -------------------------------------------------------------------------------

enum class EntryKind { None, File, Folder, Link, Other };
// Whether a look-up that meets a link describes the link itself or what it points to.
enum class Links { NotFollowed, Followed };

struct EntryInfo {
  EntryKind kind = EntryKind::None;
  std::int64_t size = 0;
  std::chrono::system_clock::time_point modified{};
  // The mode bits (07777). Windows has only the read-only attribute: a file is 0644, or 0444
  // when read-only; a folder 0755.
  unsigned permissions = 0;
  bool ownedByUser = false;  // the running user owns it
  // Together they name the file itself, whatever path leads to it; a fileId of 0 means the file
  // system does not say (some network file systems), and then names no file.
  std::uint64_t device = 0;
  std::uint64_t fileId = 0;
};

Status QueryEntry(const std::string& path, EntryInfo& info, Links links = Links::NotFollowed);
// True when path is a folder (through links).
bool IsFolder(const std::string& path);
// True when path is a regular file (through links) that this user may run.
bool IsExecutableFile(const std::string& path);
// True when both paths lead to the same file or folder.
bool SameEntry(const std::string& a, const std::string& b);

// ---- Files ---------------------------------------------------------------------------------

enum class FileMode {
  Read,             // an existing file; a pipe of that name does not stall the open
  ReadNotLink,      // the same, but a link fails (LinkLoop) instead of being followed
  CreateNew,        // a new file; fails with Exists when the name is taken, even by a link
  CreateOrReplace,  // writing from the start, created when missing, emptied when present
};

struct FileStamp;  // FileStamp.h

// An open file, closed when the object goes. Move-only.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens path; `permissions` apply to a file that is created (before the user's umask; on
  // Windows only the owner's write bit counts: without it the file is read-only).
  Status Open(const std::string& path, FileMode mode, unsigned permissions = 0666);
  // A file without a name in `folder`, open for writing and reading, gone with its last handle
  // (also when the process is killed where the system offers such files; elsewhere a named file is
  // removed at once, or, where the name of an open file cannot be removed (Windows before 10,
  // Wine), it keeps one of DRAK's temporary names until it is closed).
  Status OpenUnnamed(const std::string& folder);
  bool IsOpen() const;

  // Reads up to size bytes; got is 0 at the end of the file.
  Status Read(char* data, std::size_t size, std::size_t& got);
  Status ReadAt(char* data, std::size_t size, std::int64_t offset, std::size_t& got);
  // Writes everything or fails.
  Status WriteAll(const char* data, std::size_t size);
  // Writes everything at offset, leaving the file position where it is, or fails.
  Status WriteAllAt(const char* data, std::size_t size, std::int64_t offset);
  // Cuts the file off at size bytes, or makes it that long.
  Status SetSize(std::int64_t size);
  // Flush puts content and metadata on the disk, FlushData the content (and the size).
  Status Flush();
  Status FlushData();
  // Asks the system to start writing `length` bytes from `offset` to the disk now, without
  // waiting for it, so that a later flush has less left to do. Only a hint: where the system
  // cannot do this, nothing happens, and a write error shows up at the flush.
  void StartWriteBack(std::int64_t offset, std::int64_t length) noexcept;
  // Flushes everything written on the file system this file lies on. Where the system allows
  // that to administrators only (Windows), every file this process has open for writing there.
  Status FlushFileSystem();
  Status Query(EntryInfo& info) const;
  Status SetPermissions(unsigned permissions);
  Status SetModified(std::chrono::system_clock::time_point time);
  // Closes now, reporting what the system says (a delayed write error shows up here).
  Status Close();

 private:
  friend class Folder;
  friend Status QueryStamp(const File& file, FileStamp& stamp);
#ifdef _WIN32
  void* FFd = nullptr;    // the HANDLE; nullptr when closed
  std::int64_t FPos = 0;  // where Read and WriteAll go on (positioned I/O keeps no pointer)
#else
  int FFd = -1;
#endif
};

// Reads a whole file.
Status ReadWholeFile(const std::string& path, std::string& bytes);
// Writes bytes as the whole new content of path (CreateOrReplace), closing it checked.
Status WriteWholeFile(const std::string& path, const std::string& bytes,
                      unsigned permissions = 0666);

// ---- Folders -------------------------------------------------------------------------------

struct FolderEntry {
  std::string name;
  EntryKind kind = EntryKind::None;  // of the entry itself: a link is a Link
  // Left out of what users are shown: on Windows the hidden or the system attribute, elsewhere
  // a name that starts with ".".
  bool hidden = false;
};

// An open folder: its listing, and operations on names inside it that cannot be redirected
// by someone renaming a folder above it. Move-only.
class Folder {
 public:
  Folder() = default;
  ~Folder();
  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // Opens a folder ("" is the current one). Links to folders are followed here only.
  Status Open(const std::string& path);
  bool IsOpen() const;

  // The next entry, in the order the file system gives them; false at the end. "." and ".."
  // are left out unless asked for (and then given where the system reports them).
  bool Next(FolderEntry& entry, bool withDotEntries = false);

  Status Query(const std::string& name, EntryInfo& info, Links links = Links::NotFollowed) const;
  Status CreateFile(const std::string& name, File& file, unsigned permissions = 0666) const;
  // A file without a name in this folder, open for writing and reading; NotSupported where the
  // file system has none.
  Status CreateUnnamed(File& file) const;
  // Gives an unnamed file (from CreateUnnamed) the name `name`; Exists when it is taken.
  Status Name(const File& file, const std::string& name) const;
  // Replaces `to`. `held` is a hold of `to` (from Hold): where the system falls back to a rename
  // that cannot replace an open file, the hold is closed first.
  Status Rename(const std::string& from, const std::string& to, File* held = nullptr) const;
  Status RemoveFile(const std::string& name) const;
  // A handle of the entry `name` itself (a link is not followed) that can neither read nor
  // write: it only keeps the file alive. A replaced file's space is freed when its last handle
  // is closed, so holding one lets the caller choose when (and on which thread) that happens.
  // NotSupported where a rename cannot replace a file that is open (Windows before 10, Wine).
  Status Hold(const std::string& name, File& handle) const;
  // Puts the folder's list of names on the disk.
  Status Flush() const;
  // Flushes everything written on the file system this folder lies on. ENOTSUP where the file
  // system is not known to honour such a flush: then each file must be flushed itself.
  Status FlushFileSystem() const;

 private:
  friend class File;
  void CloseListing();
#ifdef _WIN32
  void* FFd = nullptr;  // the HANDLE of the folder itself
  std::wstring FPath;   // its full path as the system gave it, where its names are found
#else
  int FFd = -1;
#endif
  void* FListing = nullptr;
};

// Every entry name of a folder, without "." and "..".
Status ListFolder(const std::string& path, std::vector<FolderEntry>& entries);

// True when a new file or folder may be given this name (one name, without a folder) on this
// system, so that other programs open it by that name too. On Windows: the rules of
// IsWindowsName (platform/Names.h). Elsewhere: anything but "", ".", ".." and names holding "/"
// or a NUL. Existing names are opened as they are, whatever this says.
bool IsCreatableName(const std::string& name);

// Runs `operation` again, for about three seconds with growing pauses, as long as it fails
// because another program holds the file for a moment (a virus scanner, the search indexer or
// a sync client that opens every new file); for DRAK's own new files, which nobody else has
// reason to hold for long. Returns the last result. Where files are not held that way (POSIX),
// the operation runs once.
Status RetryWhileHeld(const std::function<Status()>& operation);

// Renames from over to in one step, replacing a file that has that name.
Status RenameOver(const std::string& from, const std::string& to);
Status RemoveFile(const std::string& path);
// Removes an empty folder.
Status RemoveFolder(const std::string& path);
// Removes a file or a folder with everything in it; links inside are removed, never followed.
Status RemoveTree(const std::string& path);
// A second name for the file or link at `existing` (a link is linked itself, not its target).
Status HardLink(const std::string& existing, const std::string& newPath);
// A copy of the file or link at `from` under the new name `to` (never over an existing name,
// never through a link), with its permissions and last-write time; afterChunk is called
// between the chunks of a large file. A failed copy leaves nothing at `to`.
Status CopyEntry(const std::string& from, const std::string& to,
                 const std::function<void()>& afterChunk = {});
// HardLink where the file system can give the file a second name, else CopyEntry.
Status LinkOrCopy(const std::string& from, const std::string& to,
                  const std::function<void()>& afterChunk = {});
// The text a symbolic link holds, and a new link holding it.
Status ReadLink(const std::string& path, std::string& target);
Status MakeLink(const std::string& target, const std::string& path);
// Creates one folder; Exists when the name is taken.
Status MakeFolder(const std::string& path);
// Creates a folder and its missing parents; success when it exists already.
Status MakeFolders(const std::string& path);
// Creates a new folder only this user can enter, from a path whose name ends in "XXXXXX"
// (replaced by a unique text). On success `pathTemplate` holds the folder's path.
Status MakePrivateFolder(std::string& pathTemplate);
// Puts the list of names of a folder on the disk; file systems that cannot do that are not
// an error.
Status FlushFolder(const std::string& path);
// The path with every link, "." and ".." resolved; the path must exist.
Status ResolvePath(const std::string& path, std::string& resolved);
// The longest name the file system of an existing folder allows, and the longest path below
// it; the system's usual limits when the file system does not say.
long NameLimit(const std::string& folder);
long PathLimit(const std::string& folder);
// The length of a name or path in the units those limits count: bytes on POSIX, UTF-16 units
// on Windows.
long NameLength(const std::string& name);
// An absolute form of path, without looking at the disk ("." and ".." kept).
std::string AbsolutePath(const std::string& path);
// The path with "." and ".." parts taken out by their text alone, without looking at the disk.
std::string NormalPath(const std::string& path);

// ---- Processes -----------------------------------------------------------------------------

long ProcessId();
// The number of processors this process may run on (at least 1).
unsigned AvailableCores();
// How many files this process may have open at once; 0 when the system sets no limit or
// cannot say.
std::size_t OpenFileLimit();
// False only when no process with this id exists; a process of another user exists.
bool ProcessExists(long pid);

struct ChildRequest {
  // The program file and its arguments; argv[0] is the program. No shell is involved.
  std::vector<std::string> argv;
  // Variables of our environment that the child does not get.
  std::vector<std::string> withoutVariables;
  // The child is ended when its output grows beyond this or it runs longer than this.
  std::size_t outputLimit = 64 * 1024 * 1024;
  std::chrono::milliseconds timeLimit{10000};
};

struct ChildResult {
  std::string output;     // the standard output, up to the limit
  bool timedOut = false;  // ended by us at the time limit
  bool tooLarge = false;  // ended by us at the output limit
  bool exited = false;    // ended on its own, with exitCode
  int exitCode = 0;
  bool crashed = false;  // ended by a signal or an exception that was not ours
};

// Runs a program with no input and its error output discarded, collecting its output.
// The Status reports only a failure to start it; how it ended is in result.
Status RunChild(const ChildRequest& request, ChildResult& result);

}  // namespace drak::platform
