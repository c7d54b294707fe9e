// The commands of drak-cli. Each returns the program's exit code: 0 success, 1 a failed run;
// wrong usage is thrown as EUsageError.
#pragma once

#include "cli/Options.h"
#include "core/Config.h"

namespace drak::cli {

// The options each command accepts.
OptionSpec ListOptions();
OptionSpec BackupOptions();
OptionSpec RestoreOptions();
OptionSpec VerifyOptions();
OptionSpec UndoOptions();

int RunList(const TOptions& options);
int RunBackup(const TOptions& options, const TConfig& config);
int RunRestore(const TOptions& options, const TConfig& config);
int RunVerify(const TOptions& options, const TConfig& config);
int RunUndo(const TOptions& options);

}  // namespace drak::cli
