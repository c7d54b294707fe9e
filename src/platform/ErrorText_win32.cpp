// Dutch descriptions of Windows error numbers (GetLastError).
#include <windows.h>

#include <string>

#include "platform/ErrorText.h"

namespace drak::platform {

// Maps a GetLastError number to a fixed Dutch phrase through one switch, without touching any
// state. It covers much the same failures as the errno variant and mostly uses the same words, so
// a change of wording usually belongs in both. Numbers that mean the same to a user share a
// phrase, and the phrases are fragments meant to stand inside the caller's sentence.
std::string DutchErrorText(int code) {
  switch (static_cast<DWORD>(code)) {
    case ERROR_SUCCESS:
      return "geen fout";
    case ERROR_FILE_NOT_FOUND:
      return "het bestand bestaat niet";
    // Windows tells a missing folder from a missing file, so these get a text apart from
    // ERROR_FILE_NOT_FOUND; ENOENT on POSIX covers both cases in one phrase.
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return "een map op het pad bestaat niet";
    case ERROR_DIRECTORY:
      return "een deel van het pad is geen map";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return "er bestaat al een bestand of map met die naam";
    case ERROR_DIR_NOT_EMPTY:
      return "de map is niet leeg";
    case ERROR_ACCESS_DENIED:
      return "geen toegang (alleen-lezen of in gebruik)";
    // Kept apart from ERROR_ACCESS_DENIED, although ClassifyError puts both under NoAccess: here
    // the user can help by closing the other program.
    case ERROR_SHARING_VIOLATION:
      return "het bestand is in gebruik door een ander programma";
    case ERROR_LOCK_VIOLATION:
      return "een deel van het bestand is vergrendeld door een ander programma";
    case ERROR_WRITE_PROTECT:
      return "de schijf is alleen-lezen";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "de schijf is vol";
    case ERROR_FILE_TOO_LARGE:
      return "het bestand is groter dan de schijf toestaat";
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
      return "de naam of het pad is langer dan het bestandssysteem toestaat";
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return "de naam is ongeldig voor Windows";
    case ERROR_CANT_RESOLVE_FILENAME:
      return "te veel koppelingen op het pad";
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
      return "invoer/uitvoerfout van de schijf";
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
      return "het apparaat is er niet (meer)";
    case ERROR_INVALID_HANDLE:
      return "het bestand is niet (meer) geopend";
    case ERROR_TOO_MANY_OPEN_FILES:
      return "er zijn te veel bestanden tegelijk geopend";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return "er is niet genoeg geheugen";
    case ERROR_NOT_SAME_DEVICE:
      return "de bestanden liggen op verschillende schijven";
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return "het bestandssysteem kan dit niet";
    // SystemErrorCode gives this number for ErrorKind::Other too, so a failure without a number of
    // its own reads as a refusal by the file system.
    case ERROR_INVALID_PARAMETER:
      return "het bestandssysteem weigert deze bewerking of naam";
    case ERROR_BAD_NETPATH:
    case ERROR_NETNAME_DELETED:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_BAD_NET_NAME:
      return "de verbinding met de netwerkschijf is verbroken";
    case ERROR_BROKEN_PIPE:
      return "de verbinding werd gesloten";
    // The number stays in the message so that the cause can be looked up.
    default:
      return "systeemfout " + std::to_string(code);
  }
}

}  // namespace drak::platform
