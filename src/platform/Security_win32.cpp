// Owners of files on Windows: the running user and the groups the user acts as.
#include "platform/File.h"
#include "platform/Win32Internal.h"

#include <aclapi.h>

#include <vector>

namespace drak::platform {

namespace win32 {

// The SID of the user this process runs as; empty when it cannot be had.
const std::vector<unsigned char>& UserSid() {
  static const std::vector<unsigned char> sid = [] {
    std::vector<unsigned char> out;
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return out;
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
      PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
      out.resize(::GetLengthSid(user));
      ::CopySid(static_cast<DWORD>(out.size()), out.data(), user);
    }
    ::CloseHandle(token);
    return out;
  }();
  return sid;
}

// True when the owner of the handle's file is this user or a group the user acts as (files an
// administrator creates belong to the Administrators group).
bool OwnedByUser(HANDLE h) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (::GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, &sd) != ERROR_SUCCESS)
    return false;
  const auto& user = UserSid();
  BOOL member = FALSE;
  const bool owned =
      owner && ((!user.empty() && ::EqualSid(owner, const_cast<unsigned char*>(user.data()))) ||
                (::CheckTokenMembership(nullptr, owner, &member) && member));
  ::LocalFree(sd);
  return owned;
}

}  // namespace win32

using namespace win32;

}  // namespace drak::platform
