#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>
#include <sddl.h>

#include <cstring>

#include "OwnPlace.h"
#include "WinSystem.h"

namespace settings {
namespace {

// Whether the security identifier is the running user's, or one of those
// that own the system itself.
bool TrustedOwner(PSID owner) {
  HANDLE token = nullptr;
  bool trusted = false;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    char buffer[256];
    DWORD size = 0;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) {
      trusted = EqualSid(owner, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
    }
    CloseHandle(token);
  }
  for (const WELL_KNOWN_SID_TYPE system : {WinBuiltinAdministratorsSid, WinLocalSystemSid}) {
    trusted = trusted || IsWellKnownSid(owner, system);
  }
  return trusted;
}

// Whether the list lets everyone, every signed-in user or every user of the
// machine change or replace what it guards.
bool OthersMayWrite(PACL acl) {
  if (acl == nullptr) return true;  // no list at all: anyone may do anything
  constexpr ACCESS_MASK kChanging =
      FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER | DELETE | FILE_DELETE_CHILD;
  for (const WELL_KNOWN_SID_TYPE others :
       {WinWorldSid, WinAuthenticatedUserSid, WinBuiltinUsersSid}) {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof sid;
    if (!CreateWellKnownSid(others, nullptr, sid, &size)) continue;
    TRUSTEE_W trustee{};
    BuildTrusteeWithSidW(&trustee, sid);
    ACCESS_MASK rights = 0;
    if (GetEffectiveRightsFromAclW(acl, &trustee, &rights) == ERROR_SUCCESS &&
        (rights & kChanging) != 0) {
      return true;
    }
  }
  return false;
}

// Why the file or folder at path is not the user's alone; nothing when it is
// or when it does not exist (it is made later, inside what was checked).
std::optional<std::string> Check(const std::string& path, const char* what) {
  PSID owner = nullptr;
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error = GetNamedSecurityInfoW(win::Wide(path).c_str(), SE_FILE_OBJECT,
                                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                            &owner, nullptr, &acl, nullptr, &descriptor);
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
  std::optional<std::string> why;
  if (error != ERROR_SUCCESS) {
    why = "\"" + path + "\": " + std::strerror(win::ErrnoOf(error));
  } else if (!TrustedOwner(owner)) {
    why = std::string(what) + " \"" + path + "\" принадлежит другому пользователю";
  } else if (OthersMayWrite(acl)) {
    why = std::string(what == std::string("папка") ? "в папку" : "в файл") + " \"" + path +
          "\" могут писать другие пользователи";
  }
  LocalFree(descriptor);
  return why;
}

}  // namespace

// The file and the folder it is in, by their owners and access lists: the
// folders above are the profile's, which Windows keeps the user's.
std::optional<std::string> NotOwnPlace(const std::string& path) {
  if (auto why = Check(path, "файл")) return why;
  const std::size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return std::nullopt;
  return Check(path.substr(0, slash), "папка");
}

}  // namespace settings
