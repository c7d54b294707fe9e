// TReplacementFile: an unnamed file (or one under a temporary name) in the target's folder,
// flushed, named and renamed over the old file.
#include "core/files/ReplacementFile.h"

#include <atomic>
#include <string>

#include "core/Errors.h"
#include "core/files/TempNames.h"
#include "platform/Platform.h"

namespace drak {

namespace {

using platform::ErrorKind;
using platform::Status;

[[noreturn]] void ThrowWriteError(const std::string& path, int error) {
  throw EInOutError("Het bestand \"" + path +
                    "\" kan niet worden geschreven: " + DescribeErrno(error) + ".");
}

void Require(const std::string& path, Status status) {
  if (!status) ThrowWriteError(path, status.Code());
}

std::atomic<bool> UseUnnamedFiles{true};
std::atomic<void (*)(const std::string&)> BeforePlaceHook{nullptr};

// How much is written before the disk is told to start writing it.
constexpr unsigned long long kWriteBackStep = 8ull << 20;

// Tries fresh temporary names until `attempt` succeeds or fails for another reason than a
// taken name; on success `name` holds the name used.
template <typename Attempt>
Status WithTemporaryName(std::string& name, Attempt attempt) {
  Status status;
  for (int tries = 0; tries < 100; ++tries) {
    const std::string candidate = NewTemporaryName();
    status = attempt(candidate);
    if (status) {
      name = candidate;
      return status;
    }
    if (status.Kind() != ErrorKind::Exists) break;
  }
  return status;
}

}  // namespace

void TReplacementFile::SetUseUnnamedFiles(bool use) { UseUnnamedFiles = use; }
void TReplacementFile::SetBeforePlaceHook(void (*hook)(const std::string&)) {
  BeforePlaceHook = hook;
}

TReplacementFile::TReplacementFile(const std::string& folder, const std::string& name)
    : FFolder(folder), FName(name) {
  FPath = folder.empty() || folder.back() == '/' || folder.back() == platform::PathDelim
              ? folder + name
              : folder + platform::PathDelim + name;
  auto dir = std::make_shared<platform::Folder>();
  Require(FPath, dir->Open(folder));
  FDir = std::move(dir);
  Create();
}

TReplacementFile::TReplacementFile(std::shared_ptr<const platform::Folder> dir,
                                   const std::string& folder, const std::string& name)
    : FFolder(folder), FName(name), FDir(std::move(dir)) {
  FPath = folder.empty() || folder.back() == '/' || folder.back() == platform::PathDelim
              ? folder + name
              : folder + platform::PathDelim + name;
  Create();
}

void TReplacementFile::Create() {
  if (UseUnnamedFiles) {
    const Status unnamed = FDir->CreateUnnamed(FFile);
    if (unnamed) {
      FUnnamed = true;
      return;
    }
    if (unnamed.Kind() != ErrorKind::NotSupported) {
      Discard();
      ThrowWriteError(FPath, unnamed.Code());
    }
  }
  // A unique name beside the final one, created exclusively (never an existing file or link).
  const Status named = WithTemporaryName(
      FTempName, [&](const std::string& candidate) { return FDir->CreateFile(candidate, FFile); });
  if (!named) {
    Discard();
    ThrowWriteError(FPath, named.Code());
  }
}

TReplacementFile::~TReplacementFile() { Discard(); }

void TReplacementFile::Discard() noexcept {
  FFile = platform::File();
  if (!FTempName.empty() && FDir)
    (void)platform::RetryWhileHeld([&] { return FDir->RemoveFile(FTempName); });
  FTempName.clear();
  FDir.reset();
}

void TReplacementFile::Write(const char* data, std::size_t size) {
  Require(FPath, FFile.WriteAll(data, size));
  FWritten += size;
  if (FWritten - FWriteBackAt >= kWriteBackStep) StartWriteBack();
}

void TReplacementFile::StartWriteBack() noexcept {
  if (FWritten == FWriteBackAt) return;
  // A failure here shows up again, and is reported, when the file is flushed.
  FFile.StartWriteBack(static_cast<std::int64_t>(FWriteBackAt),
                       static_cast<std::int64_t>(FWritten - FWriteBackAt));
  FWriteBackAt = FWritten;
}

void TReplacementFile::SetMode(unsigned mode) { Require(FPath, FFile.SetPermissions(mode)); }

void TReplacementFile::SetModified(FileTime time) noexcept { (void)FFile.SetModified(time); }

void TReplacementFile::Commit() {
  Flush();
  Place();
}

void TReplacementFile::Flush() { Require(FPath, FFile.FlushData()); }

void TReplacementFile::Place() {
  Leftovers left;
  Place(left);
}

void TReplacementFile::Place(Leftovers& left) {
  if (auto hook = BeforePlaceHook.load()) hook(FPath);
  if (FUnnamed && FNew) {
    // One step: the complete file gets its final name, which must still be free.
    const Status named = FDir->Name(FFile, FName);
    if (named) {
      Require(FPath, FFile.Close());
      left.folder = std::move(FDir);
      return;
    }
    if (named.Kind() != ErrorKind::Exists) ThrowWriteError(FPath, named.Code());
  }
  if (FUnnamed) {
    // Give the finished file a unique name first; rename then replaces the old file atomically.
    const Status named = WithTemporaryName(
        FTempName, [&](const std::string& candidate) { return FDir->Name(FFile, candidate); });
    Require(FPath, named);
  }
  Require(FPath, FFile.Close());
  platform::File old;
  (void)FDir->Hold(FName, old);
  Require(FPath, platform::RetryWhileHeld([&] { return FDir->Rename(FTempName, FName, &old); }));
  FTempName.clear();
  left.replaced = std::move(old);
  left.folder = std::move(FDir);
}

}  // namespace drak
