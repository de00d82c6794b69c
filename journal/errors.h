#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace ormel {

// Either of the journal's two error kinds; the message is written for the user.
class JournalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A line of a journal's text that cannot be read: its number, from 1, and the
// line as written (without its line end).
struct FaultyLine {
    std::size_t number = 0;
    std::string text;
    friend bool operator==(const FaultyLine&, const FaultyLine&) = default;
};

// Invalid content: an unreadable journal, an empty note, a conflict. The message
// is written for the user; an unreadable journal's error names its faulty line.
class ContentError : public JournalError {
public:
    using JournalError::JournalError;
    ContentError(const std::string& message, FaultyLine line)
        : JournalError(message), line_(std::move(line)) {}
    const std::optional<FaultyLine>& line() const noexcept { return line_; }

private:
    std::optional<FaultyLine> line_;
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
