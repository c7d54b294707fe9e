// The terminal and the process around the command line: interruption by Ctrl+C, questions and
// passwords typed without echo, and the other sources of a password.
#pragma once

#include <optional>
#include <string>

namespace drak::cli {

// SIGINT, SIGTERM and SIGHUP only note that the user wants to stop; the run then ends at its
// next pump as a failed run does. A second signal ends the process at once (the default action).
void InstallInterruptHandlers();
// The signal that asked to stop, 0 when none did.
int InterruptSignal();
// Ends the process by the signal that interrupted it, so that a calling shell sees that.
[[noreturn]] void DieOfSignal(int signo);

bool IsTerminal(int fd);
// The width of the terminal on fd; 80 when it does not say.
int TerminalColumns(int fd);

// Writes all of text to fd, going on after interruptions.
void WriteAll(int fd, const std::string& text);

// Shows prompt on standard error and reads one line from the terminal on standard input, without
// echo when hidden. nullopt at the end of input or when Ctrl+C interrupts the reading.
std::optional<std::string> ReadTerminalLine(const std::string& prompt, bool hidden);

// Reads everything from fd up to its end and drops one trailing line break ("\n" or "\r\n"),
// so that a password written with echo or an editor is the password itself. Throws
// EInOutError when fd cannot be read.
std::string ReadSecretFromFd(int fd, const std::string& what);
// The same for a file; says on standard error when other users may read the file.
std::string ReadSecretFromFile(const std::string& path);

}  // namespace drak::cli
