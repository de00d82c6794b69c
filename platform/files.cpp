#include "platform/files.h"

#include "platform/long_path.h"
#include "platform/system_error.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>

namespace ormel::platform {

#ifdef _WIN32

namespace {

class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    // Closes now and tells whether the system reported an error.
    bool close() {
        const BOOL closed = CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        return closed != 0;
    }

private:
    HANDLE handle_;
};

constexpr DWORD CHUNK = 1u << 20;

} // namespace

std::string read_file(const std::filesystem::path& path) {
    // Shared for writing and deletion: a reader never refuses another process its own
    // open. A commit that moves its new file over this one while it is open here still
    // fails (access denied) and is repeated by the user.
    Handle file(CreateFileW(system_path(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        throw last_error(path);
    }
    // A device (NUL.txt, CON.log) opens like a file: only files on a disk are read.
    if (GetFileType(file.get()) != FILE_TYPE_DISK) {
        throw failure_of(Failure::not_a_file, ERROR_INVALID_FUNCTION, path);
    }
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file.get(), &size) &&
        static_cast<std::uintmax_t>(size.QuadPart) > READ_LIMIT) {
        throw failure_of(Failure::too_large, ERROR_FILE_TOO_LARGE, path);
    }
    std::string bytes;
    std::string chunk(CHUNK, '\0');
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), chunk.data(), CHUNK, &got, nullptr)) {
            throw last_error(path);
        }
        if (got == 0) {
            return bytes;
        }
        bytes.append(chunk.data(), got);
        if (bytes.size() > READ_LIMIT) { // it grew while being read
            throw failure_of(Failure::too_large, ERROR_FILE_TOO_LARGE, path);
        }
    }
}

void replace_file(const std::filesystem::path& target, std::string_view bytes,
                  const std::filesystem::path& temporary) {
    Handle file(CreateFileW(system_path(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        throw last_error(temporary);
    }
    const auto fail = [&](DWORD error, const std::filesystem::path& about) {
        if (file.valid()) {
            file.close();
        }
        DeleteFileW(system_path(temporary).c_str());
        return system_error(static_cast<int>(error), about);
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto size = static_cast<DWORD>(std::min<std::size_t>(CHUNK, bytes.size() - done));
        DWORD written = 0;
        if (!WriteFile(file.get(), bytes.data() + done, size, &written, nullptr)) {
            throw fail(GetLastError(), temporary);
        }
        done += written;
    }
    if (!FlushFileBuffers(file.get())) {
        throw fail(GetLastError(), temporary);
    }
    if (!file.close()) {
        throw fail(GetLastError(), temporary);
    }
    // Write-through: the call returns once the move itself is on the disk.
    if (!MoveFileExW(system_path(temporary).c_str(), system_path(target).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        throw fail(GetLastError(), target);
    }
}

bool is_link(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(system_path(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return false;
    }
    // Only links: files that a cloud service keeps (OneDrive) are reparse points too.
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(system_path(path).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    FindClose(search);
    return found.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
           found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT;
}

void move_into_place(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!MoveFileExW(system_path(from).c_str(), system_path(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
        throw last_error(to);
    }
}

#else

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and tells whether the system reported an error; the descriptor is
    // gone either way.
    bool close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result == 0;
    }

private:
    int fd_;
};

std::filesystem::path folder_of(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

} // namespace

std::string read_file(const std::filesystem::path& path) {
    // Without blocking: opening a pipe would otherwise wait for a writer for ever.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.valid()) {
        throw last_error(path);
    }
    struct stat info {};
    if (fstat(file.get(), &info) != 0) {
        throw last_error(path);
    }
    if (!S_ISREG(info.st_mode)) {
        throw failure_of(Failure::not_a_file, S_ISDIR(info.st_mode) ? EISDIR : EINVAL, path);
    }
    if (static_cast<std::uintmax_t>(info.st_size) > READ_LIMIT) {
        throw failure_of(Failure::too_large, EFBIG, path);
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(file.get(), chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw last_error(path);
        }
        if (got == 0) {
            return bytes;
        }
        bytes.append(chunk, static_cast<std::size_t>(got));
        if (bytes.size() > READ_LIMIT) { // it grew while being read
            throw failure_of(Failure::too_large, EFBIG, path);
        }
    }
}

void replace_file(const std::filesystem::path& target, std::string_view bytes,
                  const std::filesystem::path& temporary) {
    // A shared journal stays shared: the new file takes the old one's permissions.
    struct stat old {};
    bool keep_mode = true;
    if (::stat(target.c_str(), &old) != 0) {
        if (errno != ENOENT) {
            throw last_error(target);
        }
        keep_mode = false;
    }

    Descriptor file(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file.valid()) {
        throw last_error(temporary);
    }
    const auto fail = [&](const std::filesystem::path& about) {
        const int error = errno;
        if (file.valid()) {
            file.close();
        }
        ::unlink(temporary.c_str());
        return system_error(error, about);
    };

    if (keep_mode && fchmod(file.get(), old.st_mode & 07777) != 0) {
        throw fail(temporary);
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(file.get(), bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw fail(temporary);
        }
        done += static_cast<std::size_t>(written);
    }
    if (fsync(file.get()) != 0) {
        throw fail(temporary);
    }
    if (!file.close()) {
        throw fail(temporary);
    }
    // Opened before the rename, so that nothing can fail once the journal is replaced.
    const std::filesystem::path folder = folder_of(target);
    Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.valid()) {
        throw fail(folder);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        throw fail(target);
    }
    // The rename lives in the folder: without this it may not survive a power cut. Its
    // failure is not the commit's: every reader already sees the new journal, and a
    // caller told otherwise would save the same note twice.
    (void)fsync(directory.get());
}

bool is_link(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

void move_into_place(const std::filesystem::path& from, const std::filesystem::path& to) {
    const std::filesystem::path folder = folder_of(to);
    Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.valid()) {
        throw last_error(folder);
    }
    // No hard link: FAT and exFAT, where renames tear, have none.
    if (::rename(from.c_str(), to.c_str()) != 0) {
        throw last_error(to);
    }
    (void)fsync(directory.get()); // as after a replacement: the file is in place already
}

#endif

} // namespace ormel::platform
