// Dutch descriptions of system errors for the error messages.
#include "core/Errors.h"

#include "core/Tools.h"
#include "platform/ErrorText.h"
#include "platform/File.h"

namespace drak {

// Turns errno values into Dutch messages, choosing by the kind that platform::ClassifyError
// assigns. DescribePathError treats NotFound itself, by checking whether the folder in the path
// exists, and passes every other kind on to DescribeErrno.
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
    case ErrorKind::NotFolder:
      return "een deel van het pad is geen map";
    case ErrorKind::IsFolder:
      return "er staat een map met die naam";
    case ErrorKind::Io:
      return "invoer/uitvoerfout van de schijf";
    default:
      // Never the system's own text: it is English on most systems.
      return platform::DutchErrorText(error);
  }
}

std::string DescribePathError(int error, const std::string& path) {
  if (platform::ClassifyError(error) == platform::ErrorKind::NotFound) {
    std::string folder = ExtractFilePath(path);
    // A bare file name has no folder part that could be missing, so the file itself is reported.
    if (folder.empty()) return "het bestand bestaat niet";
    if (platform::IsFolder(folder)) return "het bestand bestaat niet";
    while (folder.size() > 1 && folder.back() == platform::PathDelim) folder.pop_back();
    // For /a/b/c.zip this names /a/b, also when /a is already absent.
    return "de map " + folder + " bestaat niet";
  }
  return DescribeErrno(error);
}

}  // namespace drak
