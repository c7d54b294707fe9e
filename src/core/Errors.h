// The family of named errors that the runs report as "FOUT: [class] message".
#pragma once

#include <stdexcept>
#include <string>

namespace drak {

// Base of every error of our own. ClassName() is what the run logs show in brackets.
class EDrakError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  virtual const char* ClassName() const noexcept { return "EDrakError"; }
};

#define DRAK_DECLARE_ERROR(Name, Base)                                \
  class Name : public Base {                                          \
   public:                                                            \
    using Base::Base;                                                 \
    const char* ClassName() const noexcept override { return #Name; } \
  }

// The silent cancel: the user said No.
class EAbort : public EDrakError {
 public:
  EAbort() : EDrakError("Operation aborted") {}
  const char* ClassName() const noexcept override { return "EAbort"; }
};

DRAK_DECLARE_ERROR(EInOutError, EDrakError);     // reading, writing, moving files and folders
DRAK_DECLARE_ERROR(EPasswordError, EDrakError);  // a password a backup cannot use
DRAK_DECLARE_ERROR(EIniFileError, EDrakError);   // a profile (INI) file that cannot be written
DRAK_DECLARE_ERROR(EDatabaseError, EDrakError);  // the product database cannot be read
DRAK_DECLARE_ERROR(ERegistryError, EDrakError);  // a registry value of an unexpected type
DRAK_DECLARE_ERROR(EZipError, EDrakError);       // creating or reading an archive failed
DRAK_DECLARE_ERROR(EUnsafeEntryError,
                   EZipError);  // an entry name that would land outside the target

// A Dutch description of an errno value for error messages ("de schijf is vol").
std::string DescribeErrno(int error);
// The same for a failure on path: a missing file and a missing folder on its way are told apart
// ("het bestand bestaat niet", "de map /a/b bestaat niet").
std::string DescribePathError(int error, const std::string& path);

// The class name to log for any exception: ours by name, others by a fixed word.
inline std::string ErrorClassName(const std::exception& e) {
  if (auto* d = dynamic_cast<const EDrakError*>(&e)) return d->ClassName();
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "EOutOfMemory";
  return "Exception";
}

}  // namespace drak
