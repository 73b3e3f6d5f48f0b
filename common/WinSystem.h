#pragma once
// What the Windows sides of the seams share: UTF-8 (the program's text) to
// and from UTF-16 (the system's), and the system's error codes as errno
// values, so that the code above the seams says why as on Linux.

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace win {

std::wstring Wide(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);
// errno for a Windows error code, and errno set from GetLastError().
int ErrnoOf(DWORD error);
void SetErrno();
// The C runtime's descriptor over a handle (which it then owns), and back.
int DescriptorOf(HANDLE handle, int flags);
HANDLE HandleOf(int fd);
// The low and high halves of a 64-bit offset or length, as the file calls
// take them, and an offset as the calls that read, write or lock at one do.
inline DWORD Low(std::int64_t value) {
  return static_cast<DWORD>(value & 0xFFFFFFFF);
}
inline DWORD High(std::int64_t value) {
  return static_cast<DWORD>(static_cast<std::uint64_t>(value) >> 32);
}
inline OVERLAPPED AtOffset(std::int64_t offset) {
  OVERLAPPED at{};
  at.Offset = Low(offset);
  at.OffsetHigh = High(offset);
  return at;
}
// Forgets the byte-range locks this process noted on a handle about to be
// closed (closing lets go of them).
void ForgetLocks(HANDLE handle);
// Share modes that let other programs and workstations read, write, and
// rename or remove the file while it is open here, as on Linux.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace win
