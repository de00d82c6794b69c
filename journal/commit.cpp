// The locked commit: under the journal lock, the journal is read again, the change is
// applied with a conflict test, and the whole journal is written anew into a temporary
// file that replaces it atomically.

#include "journal/forms.h"
#include "journal/random_name.h"
#include "journal/text.h"
#include "platform/files.h"
#include "platform/text.h"

#include <algorithm>

namespace ormel {

namespace {

using platform::is_digit;

constexpr std::string_view CONFLICT =
    "Cette note a changé ailleurs. Rouvrez le journal avec le bouton Notes, puis réessayez.";

// ".<journal name>.<32 lower-case hexadecimal digits>.tmp", exactly.
bool is_temporary_of(const std::filesystem::path::string_type& candidate,
                     const std::filesystem::path::string_type& journal_name) {
    constexpr std::size_t HEX_DIGITS = 32;
    constexpr std::string_view TMP = ".tmp";
    if (candidate.size() != 1 + journal_name.size() + 1 + HEX_DIGITS + TMP.size() ||
        candidate[0] != '.' || candidate.compare(1, journal_name.size(), journal_name) != 0 ||
        candidate[1 + journal_name.size()] != '.') {
        return false;
    }
    const std::size_t digits = 2 + journal_name.size();
    for (std::size_t i = digits; i < digits + HEX_DIGITS; ++i) {
        if (!is_digit(candidate[i]) && !(candidate[i] >= 'a' && candidate[i] <= 'f')) {
            return false;
        }
    }
    return std::equal(TMP.begin(), TMP.end(), candidate.end() - TMP.size());
}

// A commit killed between creating its temporary file and the rename leaves it behind,
// as large as the journal. Under the lock no other commit can be writing one: every
// temporary file of this journal is left over. Symbolic links and folders of that name
// are not ours. Best effort: a file that cannot go stays for the next commit.
void remove_leftover_temporaries(const std::filesystem::path& journal) {
    namespace fs = std::filesystem;
    const fs::path folder = journal.has_parent_path() ? journal.parent_path() : fs::path(".");
    const fs::path::string_type journal_name = journal.filename().native();
    std::error_code error;
    for (fs::directory_iterator entry(folder, error); !error && entry != fs::directory_iterator();
         entry.increment(error)) {
        std::error_code ignored;
        if (is_temporary_of(entry->path().filename().native(), journal_name) &&
            entry->symlink_status(ignored).type() == fs::file_type::regular) {
            fs::remove(entry->path(), ignored); // removes the name, never what it names
        }
    }
}

} // namespace

std::filesystem::path Journal::temporary_path() const {
    std::filesystem::path name = ".";
    name += path_.filename();
    try {
        name += "." + uuid_hex() + ".tmp";
    } catch (const platform::SystemError& error) {
        throw translate(error);
    }
    return path_.parent_path() / name;
}

std::vector<Note> Journal::save(const std::string& text, double seconds,
                                const std::optional<Note>& original) {
    std::string note_text = lf_line_ends(text);
    if (is_blank(note_text)) {
        throw ContentError("La note est vide.");
    }
    const double position = original ? original->seconds : seconds;
    return commit(original, Note{position, std::move(note_text)});
}

std::vector<Note> Journal::remove(const Note& original) {
    return commit(original, std::nullopt);
}

std::vector<Note> Journal::commit(const std::optional<Note>& original,
                                  const std::optional<Note>& replacement) {
    writable_name(); // refused before the lock is taken
    const platform::JournalLock lock = journal_lock(lock_path());
    // A commit that dies holding the lock leaves its lock file: only then, and on this
    // object's first commit (after a power cut or a lock file removed by hand), can a
    // temporary file be left over. Reading a large folder costs more than the commit.
    if (!swept_ || lock.found_left_behind()) {
        remove_leftover_temporaries(path_);
        swept_ = true;
    }
    std::vector<Note> notes = read();
    if (!original) {
        if (replacement) {
            notes.push_back(*replacement);
        }
    } else {
        const auto found = std::find(notes.begin(), notes.end(), *original);
        if (found == notes.end()) {
            throw ContentError(std::string(CONFLICT));
        }
        if (replacement) {
            *found = *replacement;
        } else {
            notes.erase(found);
        }
    }
    std::vector<Note> ordered = order_notes(std::move(notes));
    replace(ordered);
    return ordered;
}

void Journal::replace(const std::vector<Note>& notes) {
    replace(notes, temporary_path());
}

void Journal::replace(const std::vector<Note>& notes, const std::filesystem::path& temporary) {
    const std::string bytes = journal_bytes(writable_name(), notes);
    if (const std::size_t at = invalid_utf8_at(bytes); at != std::string_view::npos) {
        throw ContentError("Texte impossible à écrire en UTF-8 (" + byte_at(bytes, at) + ").");
    }
    try {
        platform::replace_file(path_, bytes, temporary);
    } catch (const platform::SystemError& error) {
        throw translate(error);
    }
}

platform::JournalLock journal_lock(const std::filesystem::path& path) {
    try {
        return platform::JournalLock(path);
    } catch (const platform::SystemError& error) {
        throw translate(error);
    }
}

} // namespace ormel
