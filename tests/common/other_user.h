#pragma once

// Running as a user other than root, for tests that need the limits root does not have: in a
// child of the test process (become_user), or a command through setpriv (as_user_prefix). The
// other user reaches nothing under a folder closed to others, as a clone under /root is: what
// it is given must lie where it can reach it (user_can_reach tells).

#include <grp.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace other_user {

// Leaves root for uid (its group the same number, no supplementary groups) in this process,
// for good. Only system calls: safe in a child forked from threads.
inline bool become_user(uid_t uid)
{
    return ::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, uid) == 0 && ::setresuid(uid, uid, uid) == 0;
}

// The words that run a shell command after them as uid.
inline std::string as_user_prefix(uid_t uid)
{
    const std::string id = std::to_string(uid);
    return "setpriv --reuid=" + id + " --regid=" + id + " --clear-groups -- ";
}

// The words that run a command as root without its power over modes: a folder or file closed to
// its owner is closed to it too.
inline std::string as_root_bound_by_modes_prefix()
{
    return "setpriv --bounding-set=-dac_override,-dac_read_search -- ";
}

// Whether a command run after prefix passes test(1)'s check (-x, -r, -w) on path: whether the
// user it runs as reaches path for that.
inline bool user_can(const std::string& prefix, const char* check, const std::string& path)
{
    std::string quoted = "'";
    for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    const std::string cmd = prefix + "test " + check + " " + quoted + " 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
}

}  // namespace other_user
