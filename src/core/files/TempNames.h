// Names of the temporary files and run folders DRAK makes, and the clean-up of those left by a
// process that is gone (killed, or the computer switched off).
#pragma once

#include <functional>
#include <string>

namespace drak {

// A new name for a temporary file beside a final file: ".~drak-<pid>-<16 hex digits>.tmp".
// Short whatever the final name is (so a final name near the file system's limit still gets
// one), hidden, never ending in ".zip", and recognisable by IsOwnTemporaryName.
std::string NewTemporaryName();

// True when `name` (a bare file name, no folder) has the shape NewTemporaryName gives; the
// process id it carries goes to *pid when asked.
bool IsOwnTemporaryName(const std::string& name, long* pid = nullptr);

// True when `name` (a bare file name) has the shape of DRAK's lock files: ".~drak-<letters,
// digits or '-'>.lock". They exist while a run holds them and never go into a backup.
bool IsOwnLockName(const std::string& name);

// The mkdtemp template of a private run folder below the temporary folder:
// "DRAK-<pid>-XXXXXX" (the X's are for mkdtemp to fill).
std::string RunFolderTemplate();

// True when `name` (a bare folder name) has the shape of a run folder made from
// RunFolderTemplate; its process id goes to *pid when asked.
bool IsOwnRunFolderName(const std::string& name, long* pid = nullptr);

// True when no process with this id exists any more. A process of another user counts as alive,
// and so does this process.
bool ProcessIsGone(long pid);

// Removes, directly in `folder` (not below it), every regular file of this user whose name
// IsOwnTemporaryName accepts, whose process is gone and that nobody holds (a writer holds its
// temporary file with platform::FileHold): a process id alone says nothing of a run in another
// PID namespace or on another computer writing to the same network folder. Links and other
// programs' files are never touched; errors are ignored. Lock files (IsOwnLockName) that nobody
// holds go too. Returns how many files were removed.
int RemoveStaleTemporaryFiles(const std::string& folder);

// The same for the names `ownName` accepts (it gives the process id that made the file).
int RemoveStaleFiles(const std::string& folder,
                     const std::function<bool(const std::string& name, long* pid)>& ownName);

// Removes, directly in `tempFolder`, every run folder of this user (IsOwnRunFolderName) whose
// process is gone, with its content. Links are never followed; errors are ignored. Returns how
// many run folders were removed.
int RemoveStaleRunFolders(const std::string& tempFolder);

}  // namespace drak
