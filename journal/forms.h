#pragma once

// Within the journal library: what the readers of the three file forms, the writer
// and the commit share.

#include "journal/errors.h"
#include "journal/journal.h"
#include "platform/system_error.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ormel {

inline constexpr std::string_view BOM = "\xEF\xBB\xBF";
inline constexpr std::string_view INDENT = "    ";

// The journal's error for a failure that the system reported: the busy lock gets the
// program's own message, anything else keeps the system's.
FileSystemError translate(const platform::SystemError& error);

// The file beside the video `media`, whose file name is `name` in UTF-8, named after
// the stem of that name followed by `ending` ("-CORRECTION-A-FAIRE.txt", ".log").
std::filesystem::path beside(const std::filesystem::path& media, const std::string& name,
                             std::string_view ending);

// The bytes of `path`, absent when it does not exist; other failures are thrown.
std::optional<std::string> read_if_present(const std::filesystem::path& path);

// The text of a record's text lines: each must begin with INDENT, which goes; the
// lines are joined with LF. Throws ContentError "bloc de note invalide".
std::string note_text(std::string_view lines);

// The records of a body in the current form, and in the earlier "Journal 1" form,
// appended to `notes` in file order. `body` neither starts nor ends with LF. Throw
// ContentError with the reason of the first fault.
void read_current_records(std::string_view body, std::vector<Note>& notes);
void read_earlier_records(std::string_view body, std::vector<Note>& notes);

// parse_txt of a text that need not be copied first.
std::vector<Note> parse_txt_text(const Journal& journal, std::string_view text);

} // namespace ormel
