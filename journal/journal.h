#pragma once

// The notes about one video and the journal file beside it: reading in all the
// forms the program has written, and the locked, atomic commit of every change.

#include "platform/journal_lock.h"

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ormel {

// The texts of all notes at one position, in journal order, held once for the whole
// group: a copy in each note would grow with the square of the group's size. A value:
// the texts never change once made, and equal sequences compare equal.
class SameTimeTexts {
public:
    using value_type = std::string;
    using const_iterator = std::vector<std::string>::const_iterator;

    SameTimeTexts() = default;
    SameTimeTexts(std::vector<std::string> texts)
        : texts_(std::make_shared<const std::vector<std::string>>(std::move(texts))) {}
    SameTimeTexts(std::initializer_list<std::string> texts)
        : SameTimeTexts(std::vector<std::string>(texts)) {}

    const std::vector<std::string>& texts() const { return texts_ ? *texts_ : none(); }
    std::size_t size() const { return texts().size(); }
    bool empty() const { return texts().empty(); }
    const std::string& operator[](std::size_t i) const { return texts()[i]; }
    const_iterator begin() const { return texts().begin(); }
    const_iterator end() const { return texts().end(); }
    // Whether both are the one sequence that the ordering gave a group.
    bool shares(const SameTimeTexts& other) const {
        return texts_ != nullptr && texts_ == other.texts_;
    }

    friend bool operator==(const SameTimeTexts& a, const SameTimeTexts& b) {
        return a.texts_ == b.texts_ || a.texts() == b.texts();
    }

private:
    static const std::vector<std::string>& none() {
        static const std::vector<std::string> empty;
        return empty;
    }

    std::shared_ptr<const std::vector<std::string>> texts_;
};

// One note, a value. Notes from the editor or from a file have occurrence 0 and no
// same-time texts until the journal orders them.
struct Note {
    Note() = default;
    Note(double seconds, std::string text, int occurrence = 0, SameTimeTexts same_time_texts = {})
        : seconds(seconds), text(std::move(text)), occurrence(occurrence),
          same_time_texts(std::move(same_time_texts)) {}

    double seconds = 0.0;
    std::string text;              // lines separated by LF
    int occurrence = 0;            // index among the notes at the same position, in journal order
    SameTimeTexts same_time_texts; // all texts at this position, this one's included

    // Names a note within one list.
    std::pair<double, int> key() const { return {seconds, occurrence}; }

    friend bool operator==(const Note&, const Note&) = default;
};

// The journal of one video. Holds its two paths and caches nothing: every operation
// reads the file again and returns a fresh, ordered list. Throws ContentError and FileSystemError
// (journal/errors.h).
class Journal {
public:
    static constexpr std::string_view TITLE = "ORMEL Vidéo Notes — ";
    static constexpr std::string_view LEGACY_HEADER = "ORMEL Vidéo Notes — Journal 1\nVidéo : ";
    static constexpr std::string_view SUFFIX = "-CORRECTION-A-FAIRE";

    explicit Journal(std::filesystem::path media);

    const std::filesystem::path& media() const { return media_; }
    const std::filesystem::path& path() const { return path_; }

    // The journal file, or while it does not exist, the earlier "Journal 1" file,
    // or else the legacy JSON file.
    std::vector<Note> read() const;
    // Absent when the earlier file is missing, unreadable for lack of access, not
    // UTF-8, or without a header for this video.
    std::optional<std::vector<Note>> read_previous_txt() const;
    // `raw`: a TXT journal, decoded, with LF line ends.
    std::vector<Note> parse_txt(const std::string& raw) const;
    // Empty when the legacy file is missing or not a journal.
    std::vector<Note> read_legacy() const;
    // Throws unless `media` (a name found in a file) names this video, case folded.
    void check_media(const std::string& media) const;
    // Rounded to six decimals, stably sorted by position, numbered within each position.
    static std::vector<Note> order_notes(std::vector<Note> notes);

    // Adds a note at `seconds`, or replaces `original` (which keeps its position).
    std::vector<Note> save(const std::string& text, double seconds,
                           const std::optional<Note>& original = std::nullopt);
    // Deletes `original`.
    std::vector<Note> remove(const Note& original);
    // Brings back a deleted `note`: at its place when the journal still reads as
    // `since` (the list its deletion returned), otherwise as a new note at its position.
    std::vector<Note> restore(const Note& note, const std::vector<Note>& since);

    // The journal's name followed by ".lock", or where that name would be too long for
    // the system, a shorter one of its own.
    std::filesystem::path lock_path() const;

protected:
    // Under the lock: reads the journal again, replaces or removes `original` (which
    // must still be there, unchanged) or appends `replacement`, and writes the result.
    std::vector<Note> commit(const std::optional<Note>& original,
                             const std::optional<Note>& replacement);
    // Under the lock: reads the journal again, lets `change` change the notes (or
    // throw), and writes the result.
    std::vector<Note> commit_change(const std::function<void(std::vector<Note>&)>& change);
    // Writes `notes` as the new journal file, atomically, through a new temporary file.
    void replace(const std::vector<Note>& notes);
    void replace(const std::vector<Note>& notes, const std::filesystem::path& temporary);
    // ".<journal name>.<32 hexadecimal digits of a random UUID>.tmp", beside the journal,
    // or where that name would be too long for the system, a shorter one of its own.
    std::filesystem::path temporary_path() const;

private:
    // A temporary file that holds a whole journal of this video.
    struct Leftover {
        std::filesystem::path path;
        std::vector<Note> notes;
    };
    // The newest one, if any: while the journal is missing, the new journal of a rename
    // that a power cut tore on a disk without journaling (FAT, exFAT).
    std::optional<Leftover> whole_leftover() const;
    // The beginnings of the names of this journal's temporary files, in either form.
    struct TemporaryNames {
        std::filesystem::path::string_type part;    // ".<journal name>."
        std::filesystem::path::string_type shorter; // ".<short key>."
        // Whether `name` is one, followed by 32 hexadecimal digits and ".tmp".
        bool match(const std::filesystem::path::string_type& name) const;
    };
    TemporaryNames temporary_names() const;
    // The journal's name cut to fit `budget` with "~" and a digest of the whole name: the
    // stem of the lock and temporary names when theirs would be too long.
    std::string short_key(std::size_t budget) const;
    // The video's file name in UTF-8; throws ContentError when the system's name is no
    // Unicode text, or, for writing, when it holds a line end.
    const std::string& readable_name() const;
    const std::string& writable_name() const;

    std::filesystem::path media_;
    std::filesystem::path path_;
    std::string name_;
    bool name_is_text_ = true;
};

// The journal lock on `path`, held until the returned object goes. Throws
// FileSystemError: "Le journal est occupé. Réessayez dans un instant." while another
// commit holds it, the system's message when it cannot be taken for another reason.
[[nodiscard]] platform::JournalLock journal_lock(const std::filesystem::path& path);

// The journal's text in its current form: UTF-8 with a byte order mark, CR LF line ends.
std::string journal_bytes(const std::string& media_name, const std::vector<Note>& notes);

} // namespace ormel
