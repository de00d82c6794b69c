#pragma once

// The inter-process lock of one journal: a lock file beside it, held for the
// length of one commit by this or any other process, on this or another machine.

#include <filesystem>

namespace ormel::platform {

// Taken by the constructor in one attempt, released by the destructor. Throws
// SystemError: with Failure::busy while someone else holds the lock, otherwise
// with the system's error (a read-only or missing folder, a symbolic link at the
// path).
//
// A lock file left behind by a process that died does not block: it is taken
// over and removed on release. A symbolic link at the path is never followed.
class JournalLock {
public:
    explicit JournalLock(const std::filesystem::path& path);
    ~JournalLock();
    JournalLock(const JournalLock&) = delete;
    JournalLock& operator=(const JournalLock&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Whether a lock file was already at the path: one that a holder which died left
    // behind (or, rarely, one that another process had just created). Always true on
    // Windows, where the system deletes a dead holder's file and nothing tells.
    bool found_left_behind() const { return found_left_behind_; }

private:
    std::filesystem::path path_;
    bool found_left_behind_ = true;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

} // namespace ormel::platform
