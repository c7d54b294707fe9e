// Dutch descriptions of system errors for the error messages.
#include "core/Errors.h"

#include <cerrno>
#include <cstring>

namespace drak {

std::string DescribeErrno(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return "de schijf is vol";
    case EFBIG:
      return "het bestand is groter dan de schijf of de gebruiker toestaat";
    case EACCES:
    case EPERM:
      return "geen toegang (alleen-lezen of in gebruik)";
    case EROFS:
      return "de schijf is alleen-lezen";
    case ENOENT:
      return "de map bestaat niet";
    case ENOTDIR:
      return "een deel van het pad is geen map";
    case EISDIR:
      return "er staat een map met die naam";
    case EIO:
      return "invoer/uitvoerfout van de schijf";
    default:
      return std::strerror(error);
  }
}

}  // namespace drak
