// Dutch descriptions of errno values.
#include <cerrno>
#include <string>

#include "platform/ErrorText.h"

namespace drak::platform {

// Maps an errno value to a fixed Dutch phrase through one switch, without touching any state, so
// it can be called from any thread. Several numbers share a phrase where the user would read the
// same thing in them. The phrases have no capital or full stop, because the caller puts them
// between brackets in its own sentence.
std::string DutchErrorText(int code) {
  switch (code) {
    case 0:
      return "geen fout";
    case ENOENT:
      return "het bestand of een map op het pad bestaat niet";
    case ENOTDIR:
      return "een deel van het pad is geen map";
    case EISDIR:
      return "er staat een map met die naam";
    case EEXIST:
      return "er bestaat al een bestand of map met die naam";
    case ENOTEMPTY:
      return "de map is niet leeg";
    case EACCES:
    case EPERM:
      return "geen toegang (alleen-lezen of in gebruik)";
    case EROFS:
      return "de schijf is alleen-lezen";
    case ENOSPC:
    case EDQUOT:
      return "de schijf is vol";
    case EFBIG:
      return "het bestand is groter dan de schijf of de gebruiker toestaat";
    case ENAMETOOLONG:
      return "de naam of het pad is langer dan het bestandssysteem toestaat";
    case ELOOP:
      return "te veel koppelingen op het pad (een koppeling naar zichzelf?)";
    case EIO:
      return "invoer/uitvoerfout van de schijf";
    case EBADF:
      return "het bestand is niet (meer) geopend";
    case EBUSY:
    case ETXTBSY:
      return "het bestand of de schijf is in gebruik";
    // A lock request that does not wait fails with this number when another process holds the
    // lock.
    case EAGAIN:
      return "het bestand is vergrendeld door een ander programma";
    case EMFILE:
    case ENFILE:
      return "er zijn te veel bestanden tegelijk geopend";
    case ENOMEM:
      return "er is niet genoeg geheugen";
    case EINTR:
      return "onderbroken";
    // SystemErrorCode also gives EINVAL for ErrorKind::Other, so a failure without a number of its
    // own gets this text.
    case EINVAL:
      return "het bestandssysteem weigert deze bewerking of naam";
    case ENXIO:
    case ENODEV:
      return "het apparaat is er niet (meer)";
    case EXDEV:
      return "de bestanden liggen op verschillende schijven";
    // On Linux both names have the same value, and two equal case labels do not compile; the
    // second label is therefore there only where the numbers differ.
    case EOPNOTSUPP:
#if EOPNOTSUPP != ENOTSUP
    case ENOTSUP:
#endif
    case ENOSYS:
      return "het bestandssysteem kan dit niet";
    case EMLINK:
      return "te veel koppelingen naar het bestand";
    case EOVERFLOW:
      return "het bestand is te groot voor deze bewerking";
    // ESPIPE comes from seeking in a pipe, EPIPE from writing to one that nobody reads any more.
    case ESPIPE:
    case EPIPE:
      return "het bestand is een pijp of apparaat, geen gewoon bestand";
    case ESTALE:
    case ENOTCONN:
    case ECONNRESET:
    case ECONNABORTED:
    case ETIMEDOUT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
      return "de verbinding met de netwerkschijf is verbroken";
    case ENOLCK:
    case EDEADLK:
      return "het bestand kan niet worden vergrendeld";
    // Keeps the number in the message so that the cause can still be looked up: 9999 gives
    // "systeemfout 9999".
    default:
      return "systeemfout " + std::to_string(code);
  }
}

}  // namespace drak::platform
