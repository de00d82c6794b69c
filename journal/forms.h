#pragma once

// Within the journal library: what the readers of the three file forms, the writer
// and the commit share.

#include "journal/errors.h"
#include "journal/journal.h"
#include "platform/system_error.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ormel {

inline constexpr std::string_view BOM = "\xEF\xBB\xBF";
inline constexpr std::string_view INDENT = "    ";

// The user's file that a failure is about, as messages name it, and what to do instead.
struct Subject {
    std::string what;           // "le journal clip-CORRECTION-A-FAIRE.txt"
    bool writing = false;       // saving it, else reading it
    std::string_view elsewhere; // "copiez la vidéo dans un dossier où vous pouvez écrire"
    std::string_view shorter;   // what to do about a path too long, a sentence
};

// The subject for the journal file, or an earlier form of it, at `file`.
Subject journal_subject(const std::filesystem::path& file, bool writing);

// The journal's error for a failure that the system reported, in French, naming the
// subject (never the lock or the temporary file): the busy lock gets its own message,
// the common failures texts of the program's own, the rest the system's text.
FileSystemError translate(const platform::SystemError& error, const Subject& subject);

// Names longer than this (bytes on Linux, UTF-16 units on Windows) cannot exist.
inline constexpr std::size_t NAME_LIMIT = 255;

// Whether the file name of `path` can exist.
bool name_fits(const std::filesystem::path& path);

// The file beside the video `media`, whose file name is `name` in UTF-8, named after
// the stem of that name followed by `ending` ("-CORRECTION-A-FAIRE.txt", ".log").
std::filesystem::path beside(const std::filesystem::path& media, const std::string& name,
                             std::string_view ending);

// The bytes of `path`, absent when it does not exist or its name cannot; other failures
// are thrown.
std::optional<std::string> read_if_present(const std::filesystem::path& path);

// The text of a record's text lines: each must begin with INDENT, which goes; the
// lines are joined with LF. Throws ContentError "bloc de note invalide".
std::string note_text(std::string_view lines);

// The records of a body in the current form, and in the earlier "Journal 1" form,
// appended to `notes` in file order. `body` neither starts nor ends with LF. Throw
// ContentError with the reason of the first fault and the first line of its record,
// numbered from 1 within `body`.
void read_current_records(std::string_view body, std::vector<Note>& notes);
void read_earlier_records(std::string_view body, std::vector<Note>& notes);

// Rethrows `error` naming the first line of `record`, which lies in `body`.
[[noreturn]] void throw_at_record(const ContentError& error, std::string_view body,
                                  std::string_view record);

// parse_txt of a text that need not be copied first.
std::vector<Note> parse_txt_text(const Journal& journal, std::string_view text);

} // namespace ormel
