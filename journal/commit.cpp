// The locked commit: under the journal lock, the journal is read again, the change is
// applied with a conflict test, and the whole journal is written anew into a temporary
// file that replaces it atomically.

#include "journal/forms.h"
#include "journal/random_name.h"
#include "journal/text.h"
#include "platform/files.h"
#include "platform/text.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <system_error>

namespace ormel {

namespace {

using platform::is_digit;

constexpr std::string_view CONFLICT =
    "Cette note a changé ailleurs. Rouvrez le journal avec le bouton Notes, puis réessayez.";
constexpr std::size_t HEX_DIGITS = 32;
constexpr std::string_view TMP = ".tmp";

// `prefix`, 32 lower-case hexadecimal digits, ".tmp", exactly.
bool is_temporary_of(const std::filesystem::path::string_type& candidate,
                     const std::filesystem::path::string_type& prefix) {
    if (candidate.size() != prefix.size() + HEX_DIGITS + TMP.size() ||
        candidate.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    for (std::size_t i = prefix.size(); i < prefix.size() + HEX_DIGITS; ++i) {
        if (!is_digit(candidate[i]) && !(candidate[i] >= 'a' && candidate[i] <= 'f')) {
            return false;
        }
    }
    return std::equal(TMP.begin(), TMP.end(), candidate.end() - TMP.size());
}

std::filesystem::path folder_of(const std::filesystem::path& journal) {
    return journal.has_parent_path() ? journal.parent_path() : std::filesystem::path(".");
}

// The first `budget` bytes of `text` at most, never cutting a character.
std::string cut_utf8(const std::string& text, std::size_t budget) {
    std::size_t end = std::min(budget, text.size());
    while (end > 0 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

// FNV-1a of the case-folded name, so that every instance, on any system and whatever
// the case it opened the video with, finds the same names.
std::string digest_hex(const std::string& name) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char16_t unit : folded(name)) {
        hash = (hash ^ unit) * 1099511628211ULL;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex(16, '0');
    for (std::size_t i = 16; i-- > 0; hash >>= 4) {
        hex[i] = digits[hash & 0x0F];
    }
    return hex;
}

// The room that a temporary name leaves for its key: "." before, "." + 32 digits + ".tmp"
// after.
constexpr std::size_t TEMPORARY_KEY_BUDGET = NAME_LIMIT - 1 - 1 - HEX_DIGITS - TMP.size();

} // namespace

std::string Journal::short_key(std::size_t budget) const {
    const std::string name = platform::utf8_path(path_.filename());
    const std::string digest = "~" + digest_hex(name);
    // Bytes of UTF-8 are never fewer than the UTF-16 units of the same text: a key that
    // fits in bytes fits on Windows too.
    return cut_utf8(name, budget - digest.size()) + digest;
}

Journal::TemporaryNames Journal::temporary_names() const {
    std::filesystem::path part = ".";
    part += path_.filename();
    part += ".";
    const std::filesystem::path shorter =
        platform::path_from_utf8("." + short_key(TEMPORARY_KEY_BUDGET) + ".");
    return TemporaryNames{part.native(), shorter.native()};
}

bool Journal::TemporaryNames::match(const std::filesystem::path::string_type& name) const {
    return is_temporary_of(name, part) || is_temporary_of(name, shorter);
}

std::optional<Journal::Leftover> Journal::whole_leftover() const {
    namespace fs = std::filesystem;
    const TemporaryNames temporaries = temporary_names();
    std::optional<Leftover> newest;
    fs::file_time_type newest_time;
    std::error_code error;
    for (fs::directory_iterator entry(folder_of(path_), error);
         !error && entry != fs::directory_iterator(); entry.increment(error)) {
        std::error_code ignored;
        if (!temporaries.match(entry->path().filename().native()) ||
            entry->symlink_status(ignored).type() != fs::file_type::regular) {
            continue;
        }
        try {
            // As the writer leaves it, to the end of its last note: one cut short elsewhere
            // than between two notes does not read.
            const std::string bytes = platform::read_file(entry->path());
            if (!bytes.starts_with(BOM) || !bytes.ends_with("\r\n\r\n")) {
                continue;
            }
            std::vector<Note> notes =
                parse_txt_text(*this, lf_line_ends(decode(bytes, entry->path())));
            const fs::file_time_type time = fs::last_write_time(entry->path(), ignored);
            if (!newest || time > newest_time ||
                (time == newest_time && entry->path().filename() > newest->path.filename())) {
                newest = Leftover{entry->path(), std::move(notes)};
                newest_time = time;
            }
        } catch (const JournalError&) {
            // not a whole journal of this video: left to the sweep
        } catch (const platform::SystemError&) {
            // unreadable: left to the sweep, which may not remove it either
        }
    }
    return newest;
}

namespace {

// A commit killed between creating its temporary file and the rename leaves it behind,
// as large as the journal. Under the lock no other commit can be writing one: every
// temporary file of this journal is left over. Symbolic links and folders of that name
// are not ours. Best effort: a file that cannot go stays for the next commit.
template <class Names>
void remove_leftover_temporaries(const std::filesystem::path& journal, const Names& temporaries) {
    namespace fs = std::filesystem;
    std::error_code error;
    for (fs::directory_iterator entry(folder_of(journal), error);
         !error && entry != fs::directory_iterator(); entry.increment(error)) {
        std::error_code ignored;
        if (temporaries.match(entry->path().filename().native()) &&
            entry->symlink_status(ignored).type() == fs::file_type::regular) {
            fs::remove(entry->path(), ignored); // removes the name, never what it names
        }
    }
}

// The lock `lock` of `journal`; its failures name the journal, which the user knows,
// never the lock file.
platform::JournalLock lock_of(const std::filesystem::path& lock,
                              const std::filesystem::path& journal) {
    try {
        return platform::JournalLock(lock);
    } catch (const platform::SystemError& error) {
        throw translate(error, journal_subject(journal, true));
    }
}

} // namespace

std::filesystem::path Journal::temporary_path() const {
    std::filesystem::path name = ".";
    name += path_.filename();
    try {
        const std::string random = "." + uuid_hex() + ".tmp";
        name += random;
        if (!name_fits(name)) {
            name = platform::path_from_utf8("." + short_key(TEMPORARY_KEY_BUDGET) + random);
        }
    } catch (const platform::SystemError& error) {
        throw translate(error, journal_subject(path_, true));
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

std::vector<Note> Journal::restore(const Note& note, const std::vector<Note>& since) {
    if (is_blank(note.text)) {
        throw ContentError("La note est vide.");
    }
    return commit_change([&](std::vector<Note>& notes) {
        const Note restored{note.seconds, note.text};
        if (notes != since) {
            // Changed meanwhile: nothing made elsewhere moves, the note comes back last
            // at its position.
            notes.push_back(restored);
            return;
        }
        // Back at its place among the notes at its position.
        const auto before = [&](const Note& other) {
            return other.seconds < note.seconds ||
                   (other.seconds == note.seconds && other.occurrence < note.occurrence);
        };
        notes.insert(std::find_if_not(notes.begin(), notes.end(), before), restored);
    });
}

std::vector<Note> Journal::commit(const std::optional<Note>& original,
                                  const std::optional<Note>& replacement) {
    return commit_change([&](std::vector<Note>& notes) {
        if (!original) {
            if (replacement) {
                notes.push_back(*replacement);
            }
            return;
        }
        const auto found = std::find(notes.begin(), notes.end(), *original);
        if (found == notes.end()) {
            throw ContentError(std::string(CONFLICT));
        }
        if (replacement) {
            *found = *replacement;
        } else {
            notes.erase(found);
        }
    });
}

std::vector<Note> Journal::commit_change(const std::function<void(std::vector<Note>&)>& change) {
    writable_name(); // refused before the lock is taken
    if (!name_fits(path_)) {
        throw ContentError("Le nom de ce fichier vidéo est trop long : son journal ne peut pas "
                           "être écrit. Raccourcissez le nom de la vidéo.");
    }
    const platform::JournalLock lock = lock_of(lock_path(), path_);
    if (platform::is_link(path_)) {
        // Replaced by the new file, the link would leave the file it names behind for good.
        throw FileSystemError(
            "Impossible d’enregistrer " + journal_subject(path_, true).what +
                " : c’est un lien symbolique, qu’un enregistrement remplacerait par un fichier ; "
                "le fichier qu’il désigne ne serait plus mis à jour. Mettez ce fichier lui-même "
                "à la place du lien, puis réessayez.",
            std::make_error_code(std::errc::not_supported));
    }
    // Under the lock no other commit can be writing a temporary file: any there is left
    // over, by a commit killed before its rename, or failing where the removal failed
    // too. Neither a lock file left behind nor this object's history tells of all of
    // them: after a power cut, a disk may keep a temporary file's name and lose the lock
    // file's. Listing the folder costs little beside the syncs of the commit.
    std::error_code missing;
    if (std::filesystem::symlink_status(path_, missing).type() ==
        std::filesystem::file_type::not_found) {
        if (std::optional<Leftover> left = whole_leftover()) {
            try {
                platform::move_into_place(left->path, path_);
            } catch (const platform::SystemError& error) {
                throw translate(error, journal_subject(path_, true));
            }
        }
    }
    remove_leftover_temporaries(path_, temporary_names());
    std::vector<Note> notes = read();
    change(notes);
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
        throw translate(error, journal_subject(path_, true));
    }
}

platform::JournalLock journal_lock(const std::filesystem::path& path) {
    std::filesystem::path journal = path;
    if (journal.extension() == ".lock") {
        journal.replace_extension();
    }
    return lock_of(path, journal);
}

} // namespace ormel
