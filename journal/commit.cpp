// The locked commit: under the journal lock, the journal is read again, the change is
// applied with a conflict test, and the whole journal is written anew into a temporary
// file that replaces it atomically.

#include "journal/forms.h"
#include "journal/text.h"
#include "platform/files.h"
#include "platform/random.h"

#include <algorithm>
#include <array>

namespace ormel {

namespace {

constexpr std::string_view CONFLICT =
    "Cette note a changé ailleurs. Rouvrez le journal avec le bouton Notes, puis réessayez.";

// A new random (version 4) UUID as 32 lower-case hexadecimal digits.
std::string uuid_hex() {
    std::array<unsigned char, 16> bytes{};
    platform::random_bytes(bytes);
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : bytes) {
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 0x0F]);
    }
    return hex;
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
    const platform::JournalLock lock = journal_lock(lock_path());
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
    const std::string bytes = journal_bytes(media_name(media_), notes);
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
