// drak-cli: the Quarn Backup en Migratie Tool on the command line, for scripts and scheduled
// tasks.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/Options.h"
#include "cli/Summary.h"
#include "cli/Terminal.h"
#include "core/Config.h"
#include "core/Errors.h"
#include "core/files/TempNames.h"
#include "core/install/LicenceReader.h"
#include "core/Tools.h"
#include "platform/Platform.h"

namespace {

using namespace drak;
using namespace drak::cli;

// The commands whose end is a summary on standard output.
const std::set<std::string> kRunCommands = {"backup", "restore", "verify", "undo"};

// Run hands this to fputs as one string, so a percent sign in it needs no doubling. The exit codes
// it promises are the values main returns, and its signal numbers are 128 plus the signal: SIGINT
// is 2 and gives 130, SIGTERM is 15 and gives 143, SIGHUP is 1 and gives 129. Change them
// together.
const char* const kHelp =
    "Gebruik: drak-cli OPDRACHT [OPTIES]\n"
    "\n"
    "De Quarn Backup en Migratie Tool op de opdrachtregel: dezelfde backup en hetzelfde herstel\n"
    "als de wizard, voor scripts en geplande taken.\n"
    "\n"
    "Opdrachten:\n"
    "  list [--restore] [--json]\n"
    "      De gevonden installaties, één per regel: licentie, data-map, omvang, aantal\n"
    "      bestanden en nieuwste datum, gescheiden door tabs. Met --restore de installaties\n"
    "      waarin een backup kan worden teruggezet (alleen licentie en data-map).\n"
    "  backup --source DATA-MAP --target MAP [--name NAAM] [--date] [--keep N] [--no-tool-copy]\n"
    "      Maakt een backup van de data-map DATA-MAP in de map MAP, met de naam NAAM.zip\n"
    "      (standaard \"Backup Quarn\"; {computer} in NAAM wordt de naam van deze computer);\n"
    "      --date voegt de datum aan de naam toe. --keep N (met --date): na een geslaagde\n"
    "      backup worden de oudste backups met dezelfde naam en een datum verwijderd, zodat er\n"
    "      N overblijven. Een backup met dezelfde naam wordt vervangen, pas als de nieuwe\n"
    "      gecontroleerd is. Het programma zet zichzelf naast de backup, tenzij --no-tool-copy.\n"
    "  restore --archive BESTAND --target DATA-MAP [--migrate] [--yes]\n"
    "      Zet de backup BESTAND terug in de data-map DATA-MAP (een bestaande installatie).\n"
    "      Komt de backup van een andere computer, dan wordt gevraagd of het herstel door moet\n"
    "      gaan; zonder terminal is het antwoord nee, tenzij --yes. --migrate: migratie naar\n"
    "      deze computer, zonder die vraag.\n"
    "  verify --archive BESTAND\n"
    "      Leest de backup BESTAND helemaal terug: elk bestand wordt ontsleuteld, uitgepakt en\n"
    "      met zijn controlegetal en omvang vergeleken.\n"
    "  undo --target DATA-MAP [--point NAAM] [--list]\n"
    "      Maakt een herstel in DATA-MAP ongedaan: de bestanden die het verving komen\n"
    "      terug uit het herstelpunt in DRAK-herstelpunt, de bestanden die het nieuw maakte\n"
    "      worden verwijderd. Zonder --point het nieuwste herstelpunt; --list noemt ze.\n"
    "\n"
    "De meldingen van backup, restore, verify en undo gaan naar de standaardfoutuitvoer; op de\n"
    "standaarduitvoer staat aan het eind één regel met de samenvatting (sleutel=waarde), of met\n"
    "--json één JSON-object. --quiet: alleen fouten en de samenvatting.\n"
    "\n"
    "Het wachtwoord is nooit een argument (andere gebruikers kunnen de argumenten van een\n"
    "programma lezen). Het wordt zonder echo op de terminal gevraagd, of gelezen uit:\n"
    "  --password-file BESTAND   een bestand (een regeleinde aan het eind hoort er niet bij)\n"
    "  --password-fd N           bestandsdescriptor N, tot het einde\n"
    "Het voorvoegsel van het wachtwoord komt uit het configuratiebestand van de wizard.\n"
    "\n"
    "  --help      deze tekst\n"
    "  --version   de versie\n"
    "\n"
    "Afsluitcode: 0 gelukt, 1 een FOUT, 2 verkeerd gebruik. Ctrl+C (of SIGTERM, SIGHUP) stopt\n"
    "een backup of herstel; er blijft dan niets half geschreven achter en het programma eindigt\n"
    "door datzelfde signaal (een shell ziet 130, 143 of 129).\n";

// The configuration the wizard reads too; its warnings go to standard error.
TConfig Configuration() {
  TConfig config;
  // An unreadable configuration does not stop the command: the exception becomes a warning and the
  // run goes on with the defaults.
  try {
    config = LoadConfig();
  } catch (const std::exception& e) {
    config = TConfig{};
    config.warning = "Het configuratiebestand " + ConfigFilePath() + " kan niet worden gelezen (" +
                     e.what() + "); de standaardinstellingen worden gebruikt.";
  }
  // Reached both by a warning that came with the loaded configuration and by the one composed
  // above. It goes to standard error because standard output is kept for the summary.
  if (!config.warning.empty())
    WriteAll(STDERR_FILENO, "drak-cli: waarschuwing: " + config.warning + "\n");
  return config;
}

// Picks the command and returns the exit code of the process. Errors are not handled here: they
// travel as exceptions to main, which turns them into a message and a code.
int Run(const std::vector<std::string>& args) {
  // Also guards the args[0] and begin() + 1 below, which need at least one word.
  if (args.empty()) throw EUsageError("geef een opdracht");
  // Help wins wherever it stands, even where an option's value is expected: "backup --name --help"
  // prints the text and makes no backup.
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    }
  }
  // Unlike help, this counts only as the first word; after a command it is left to that command's
  // options.
  if (args[0] == "--version") {
    std::printf("drak-cli (Quarn Backup en Migratie Tool) %s\n", DRAK_VERSION_STRING);
    return 0;
  }
  const std::string command = args[0];
  // The words after the command: "verify --archive X" leaves "--archive" and "X".
  const std::vector<std::string> rest(args.begin() + 1, args.end());

  if (command == "list") return RunList(TOptions(rest, ListOptions()));
  if (command == "backup") {
    // The options are built in a statement of their own, so an error in them is thrown before the
    // configuration is read and before its warning can appear.
    const TOptions options(rest, BackupOptions());
    return RunBackup(options, Configuration());
  }
  if (command == "restore") {
    const TOptions options(rest, RestoreOptions());
    return RunRestore(options, Configuration());
  }
  if (command == "verify") {
    const TOptions options(rest, VerifyOptions());
    return RunVerify(options, Configuration());
  }
  // Like list, undo runs without the configuration, so a broken configuration file gives no
  // warning here.
  if (command == "undo") return RunUndo(TOptions(rest, UndoOptions()));
  // Commands match exactly, capitals included: "Backup" ends here, and main returns 2.
  throw EUsageError("onbekende opdracht '" + command + "'");
}

}  // namespace

int main(int argc, char** argv) {
  // Started by itself to read a product database (the licence numbers).
  if (const auto reader = RunLicenceReaderIfAsked(argc, argv)) return *reader;
  // Comes before the run starts, so that an early Ctrl+C is noted instead of ending the process at
  // once.
  InstallInterruptHandlers();
  // Run folders that a killed or crashed run left behind.
  RemoveStaleRunFolders(GetTempFolder());
  try {
    // UTF-8 on every system (Windows hands main its arguments in the ANSI code page).
    std::vector<std::string> args = platform::ProgramArguments(argc, argv);
    // Drops the program's own name, so that Run finds the command at index 0.
    if (!args.empty()) args.erase(args.begin());
    return Run(args);
  } catch (const EUsageError& e) {
    // WriteAll bypasses the stdio buffer; flushing first keeps the output in order when both
    // streams go to the same place.
    std::fflush(stdout);
    WriteAll(STDERR_FILENO, std::string("drak-cli: ") + e.what() + "\nZie 'drak-cli --help'.\n");
    // Wrong usage ends without a summary, even for a run command with --json; a script has to go
    // by the code 2.
    return 2;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    WriteAll(STDERR_FILENO, "drak-cli: FOUT: [" + ErrorClassName(e) + "] " + e.what() + "\n");
    // A run command that failed before its run began (the password could not be read, say)
    // still ends with its summary.
    const std::vector<std::string> words = platform::ProgramArguments(argc, argv);
    // These words still hold the program's name, so the command is at index 1 here and not at 0 as
    // in Run.
    if (words.size() > 1 && kRunCommands.count(words[1])) {
      TSummary summary(words[1]);
      summary.Boolean("ok", false);
      summary.Text("error_class", ErrorClassName(e));
      summary.Text("error", e.what());
      // The parsed options lived inside Run and are gone by now, or were never built, so --json is
      // looked up in the raw words.
      PrintSummary(summary, std::find(words.begin(), words.end(), "--json") != words.end());
    }
    // Stands after the message and the summary because DieOfSignal does not return. With a signal
    // noted, any error that arrives here ends the process this way instead of with code 1.
    if (const int signo = InterruptSignal()) DieOfSignal(signo);
    return 1;
  }
}
