// Dutch descriptions of system errors for the error messages.
#include "core/Errors.h"

#include "platform/File.h"

namespace drak {

std::string DescribeErrno(int error) {
  using platform::ErrorKind;
  switch (platform::ClassifyError(error)) {
    case ErrorKind::DiskFull:
      return "de schijf is vol";
    case ErrorKind::FileTooLarge:
      return "het bestand is groter dan de schijf of de gebruiker toestaat";
    case ErrorKind::NoAccess:
      return "geen toegang (alleen-lezen of in gebruik)";
    case ErrorKind::ReadOnly:
      return "de schijf is alleen-lezen";
    case ErrorKind::NotFound:
      return "de map bestaat niet";
    case ErrorKind::NotFolder:
      return "een deel van het pad is geen map";
    case ErrorKind::IsFolder:
      return "er staat een map met die naam";
    case ErrorKind::Io:
      return "invoer/uitvoerfout van de schijf";
    default:
      return platform::SystemErrorText(error);
  }
}

}  // namespace drak
