// The command line's arguments.
#include "cli/Options.h"

namespace drak::cli {

// Walks the words once from left to right and files each option under FFlags or FValues, which the
// lookups below read. The first word that breaks the spec throws, so a half-read TOptions never
// exists.
TOptions::TOptions(const std::vector<std::string>& args, const OptionSpec& spec) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A bare "--" is refused here as well; "--=x" passes and then fails as an unknown option with
    // an empty name.
    if (arg.size() < 3 || arg.compare(0, 2, "--") != 0)
      throw EUsageError("onverwacht argument '" + arg + "'");
    std::string name = arg.substr(2);
    std::string value;
    // Only the first '=' splits: "--point=a=b" gives the name "point" and the value "a=b".
    const auto eq = name.find('=');
    const bool inlineValue = eq != std::string::npos;
    if (inlineValue) {
      value = name.substr(eq + 1);
      name.erase(eq);
    }
    // Comes before the spec is consulted, so the user gets this reason and not "unknown option",
    // also for "--password=...".
    if (name == "password")
      throw EUsageError(
          "een wachtwoord wordt nooit als argument gegeven (anderen kunnen de argumenten van een "
          "programma lezen); gebruik --password-file of --password-fd, of typ het op de terminal");
    if (spec.flags.count(name)) {
      if (inlineValue) throw EUsageError("de optie --" + name + " heeft geen waarde");
      if (!FFlags.insert(name).second)
        throw EUsageError("de optie --" + name + " staat er twee keer");
      continue;
    }
    if (!spec.values.count(name)) throw EUsageError("onbekende optie --" + name);
    if (!inlineValue) {
      if (i + 1 >= args.size()) throw EUsageError("de optie --" + name + " vraagt een waarde");
      // Takes the next word whatever it looks like: in "--source --yes" the value of source is
      // "--yes", and no flag is set.
      value = args[++i];
    }
    // An empty value never stands for the default: "--point ''" must not undo the newest point.
    if (value.empty()) throw EUsageError("de optie --" + name + " vraagt een waarde");
    if (!FValues.emplace(name, value).second)
      throw EUsageError("de optie --" + name + " staat er twee keer");
  }
}

bool TOptions::Has(const std::string& name) const {
  return FFlags.count(name) || FValues.count(name);
}

std::string TOptions::Required(const std::string& name) const {
  const auto it = FValues.find(name);
  if (it == FValues.end() || it->second.empty())
    throw EUsageError("de optie --" + name + " ontbreekt");
  return it->second;
}

// The fallback serves only an absent option.
std::string TOptions::Get(const std::string& name, const std::string& fallback) const {
  const auto it = FValues.find(name);
  return it == FValues.end() ? fallback : it->second;
}

}  // namespace drak::cli
