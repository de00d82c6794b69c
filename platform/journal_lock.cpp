#include "platform/journal_lock.h"

#include "platform/long_path.h"
#include "platform/system_error.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ormel::platform {

#ifdef _WIN32

JournalLock::JournalLock(const std::filesystem::path& path) : path_(path) {
    // No sharing: a second open, from any process or machine, fails while this handle
    // lives. OPEN_ALWAYS takes over a file left by a crash; delete-on-close removes the
    // file when the handle closes, also when the system closes it for a dead process; a
    // reparse point is opened itself, never followed.
    HANDLE handle =
        CreateFileW(system_path(path_).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                    OPEN_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    const DWORD error = GetLastError();
    if (handle == INVALID_HANDLE_VALUE) {
        SystemError cause = system_error(static_cast<int>(error), path_);
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
            error == ERROR_DELETE_PENDING) {
            throw SystemError(cause.what(), cause.code(), Failure::busy);
        }
        throw cause;
    }
    handle_ = handle;
}

JournalLock::~JournalLock() {
    CloseHandle(static_cast<HANDLE>(handle_));
}

#else

namespace {

SystemError busy(int code, const std::filesystem::path& path) {
    const SystemError cause = system_error(code, path);
    return SystemError(cause.what(), cause.code(), Failure::busy);
}

// Opens the lock file, creating it when absent, and tells whether it was there already.
int open_lock_file(const std::filesystem::path& path, bool& found) {
    // A few tries: a file found may go between the two opens, when its holder lets go.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int created =
            ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (created >= 0) {
            found = false;
            return created;
        }
        if (errno != EEXIST) {
            throw last_error(path);
        }
        const int existing = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (existing >= 0) {
            found = true;
            return existing;
        }
        if (errno != ENOENT) {
            throw last_error(path);
        }
    }
    throw busy(EWOULDBLOCK, path); // others keep taking and releasing it
}

} // namespace

JournalLock::JournalLock(const std::filesystem::path& path) : path_(path) {
    const int fd = open_lock_file(path_, found_left_behind_);
    // A lock file left by this user's crash must stay usable by everyone who may write
    // the folder, whatever our umask; one of another user's is left as it is.
    struct stat held {};
    if (fstat(fd, &held) == 0 && held.st_uid == geteuid() && (held.st_mode & 07777) != 0666) {
        fchmod(fd, 0666);
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            throw busy(error, path_);
        }
        throw system_error(error, path_);
    }
    // The holder before us unlinks the file before it lets go: when the path no longer
    // names the file we locked, we hold a lock that nobody else sees.
    struct stat named {};
    const bool locked_stat = fstat(fd, &held) == 0;
    const bool named_stat = locked_stat && lstat(path_.c_str(), &named) == 0;
    if (!locked_stat || (!named_stat && errno != ENOENT)) {
        const int error = errno;
        ::close(fd);
        throw system_error(error, path_);
    }
    if (!named_stat || held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
        ::close(fd);
        throw busy(EWOULDBLOCK, path_);
    }
    fd_ = fd;
}

JournalLock::~JournalLock() {
    // Unlinked while still locked, so that whoever opened the old file sees that it
    // is no longer the lock.
    ::unlink(path_.c_str());
    ::close(fd_);
}

#endif

} // namespace ormel::platform
