// Profile (INI) files read and written with the semantics of the Windows profile functions.
#pragma once

#include <string>

namespace drak::ini {

// Writes key=value into [section] of the file: the file is created with its first value, a key
// already present is overwritten in place, every other line is kept. Texts are UTF-8 here and
// stored as Windows-1252 bytes with CRLF line ends. Throws EIniFileError naming the file.
void WriteProfileString(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& value);

// Pushes the file's content to the disk (fsync). Throws EIniFileError naming the file.
void FlushProfileFile(const std::string& path);

// The value of key in [section] (both compared ignoring ASCII case, blanks around them
// trimmed, one pair of enclosing quotes removed), converted to UTF-8; `fallback` when the file,
// the section or the key is missing. Lines that are neither sections nor key=value are skipped.
std::string ReadProfileString(const std::string& path, const std::string& section,
                              const std::string& key, const std::string& fallback = {});

}  // namespace drak::ini
