/*
 * Works out whose files a process run as administrator makes, and fixes the owner and mode of the
 * files it creates. On Linux the requester comes from PKEXEC_UID or SUDO_UID, and only when the
 * effective user is root. On Windows the three functions return the default requester or true.
 */
#include "device/Requester.h"

#include <cstdlib>
#include <string_view>

#ifndef _WIN32
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>
#endif

namespace kalvorin::device {

#ifdef _WIN32

Requester RequestingUser() { return {}; }
bool MayReplaceFileOwnedBy(unsigned) { return true; }
bool HandOverNewFile(int) { return true; }

#else

namespace {

// Unset, empty, non-digit or longer-than-nine-digit values give nullopt. The nine-digit limit
// keeps the value below 10^9, inside a 32-bit unsigned.
std::optional<unsigned> UserNumber(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr) return std::nullopt;
  const std::string_view digits(text);
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  unsigned value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

}  // namespace

Requester RequestingUser() {
  // Without root the environment is never read, so the variables cannot make a plain user act for
  // someone else.
  if (::geteuid() != 0) return {::geteuid(), ::getegid()};
  std::optional<unsigned> uid = UserNumber("PKEXEC_UID");
  if (!uid) uid = UserNumber("SUDO_UID");
  // A uid of 0 or an unreadable variable gives root, which leaves new files root's.
  if (!uid || *uid == 0) return {0, 0};
  // The person's own group; a number the system does not know as a user is
  // not trusted with the file.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(*uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return {0, 0};
  }
  return {*uid, static_cast<unsigned>(found->pw_gid)};
}

bool MayReplaceFileOwnedBy(unsigned owner) {
  // Calls RequestingUser on each use, so environment and password lookups are repeated every time.
  return owner == 0 || owner == ::geteuid() || owner == RequestingUser().uid;
}

bool HandOverNewFile(int fd) {
  // The mode is set before any change of owner, so the file is private even when the chown fails
  // or is skipped.
  if (::fchmod(fd, 0600) != 0) return false;
  if (::geteuid() != 0) return true;
  const Requester person = RequestingUser();
  if (person.uid == 0) return true;
  return ::fchown(fd, person.uid, person.gid) == 0;
}

#endif

}  // namespace kalvorin::device
