// The command line's arguments: a command, then options of the form --name, --name VALUE or
// --name=VALUE.
#pragma once

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace drak::cli {

// Wrong usage: the program says why on standard error and ends with exit code 2.
class EUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The options one command accepts.
struct OptionSpec {
  std::set<std::string> values;  // options that take a value ("source" for --source FOLDER)
  std::set<std::string> flags;   // options without one ("yes" for --yes)
};

class TOptions {
 public:
  // Reads args (the words after the command) against spec; throws EUsageError for an unknown
  // option, a missing or unexpected value, an option given twice or a word that is no option.
  TOptions(const std::vector<std::string>& args, const OptionSpec& spec);

  bool Has(const std::string& name) const;
  // The value of an option that must be given; throws EUsageError when it is missing or empty.
  std::string Required(const std::string& name) const;
  std::string Get(const std::string& name, const std::string& fallback = {}) const;

 private:
  std::map<std::string, std::string> FValues;
  std::set<std::string> FFlags;
};

}  // namespace drak::cli
