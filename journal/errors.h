#pragma once

#include <stdexcept>
#include <string>
#include <system_error>

namespace ormel {

// Either of the journal's two error kinds; the message is written for the user.
class JournalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Invalid content: an unreadable journal, an empty note, a conflict. The message
// is written for the user.
class ContentError : public JournalError {
public:
    using JournalError::JournalError;
};

// A file-system failure: the busy lock, or anything the system reports. The
// message is the program's own French text or the system's message as it
// comes; `code` keeps the system error behind it.
class FileSystemError : public JournalError {
public:
    FileSystemError(const std::string& message, std::error_code code)
        : JournalError(message), code_(code) {}
    const std::error_code& code() const noexcept { return code_; }

private:
    std::error_code code_;
};

} // namespace ormel
