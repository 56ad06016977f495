// The person a program run as administrator works for, so that the files
// it makes for them are theirs: pkexec and sudo name that person in the
// environment they give the program (PKEXEC_UID, SUDO_UID).
#pragma once

#include <optional>

namespace kalvorin::device {

struct Requester {
  unsigned uid = 0;
  unsigned gid = 0;
};

// Run as administrator: the user pkexec or sudo names (root when neither
// does, or when the value is not a user's number). Otherwise the effective
// user. Windows: always 0 (files there are the running user's).
Requester RequestingUser();

// Whether an existing file owned by `owner` may be replaced for the
// requester: it is theirs, or the administrator's, or the running user's.
bool MayReplaceFileOwnedBy(unsigned owner);

// Makes the file open as `fd`, just created by this program, the
// requester's and readable by them only (mode 0600). False when that fails.
bool HandOverNewFile(int fd);

}  // namespace kalvorin::device
