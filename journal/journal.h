#pragma once

// The notes about one video and the journal file beside it: reading in all the
// forms the program has written, and the locked, atomic commit of every change.

#include "platform/journal_lock.h"

#include <atomic>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ormel {

// The texts of all notes at one position, in journal order, held once for the whole
// group: a copy in each note would grow with the square of the group's size. A value:
// the texts never change once made. They are kept packed in one block, the group's
// only allocation; the strings that texts() lends are made on first use.
class SameTimeTexts {
public:
    using value_type = std::string;
    using const_iterator = std::vector<std::string>::const_iterator;

    SameTimeTexts() = default;
    SameTimeTexts(std::vector<std::string> texts)
        : SameTimeTexts(Packing{}, texts.size(),
                        [&](std::size_t i) -> std::string_view { return texts[i]; }) {}
    SameTimeTexts(std::initializer_list<std::string> texts)
        : SameTimeTexts(std::vector<std::string>(texts)) {}
    SameTimeTexts(const SameTimeTexts& other) noexcept : shared_(other.shared_) {
        if (shared_ != nullptr) {
            shared_->owners.fetch_add(1, std::memory_order_relaxed);
        }
    }
    SameTimeTexts(SameTimeTexts&& other) noexcept
        : shared_(std::exchange(other.shared_, nullptr)) {}
    SameTimeTexts& operator=(SameTimeTexts other) noexcept {
        std::swap(shared_, other.shared_);
        return *this;
    }
    ~SameTimeTexts() {
        if (shared_ != nullptr && shared_->owners.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            destroy(shared_);
        }
    }

    const std::vector<std::string>& texts() const;
    std::size_t size() const { return shared_ != nullptr ? shared_->count : 0; }
    bool empty() const { return size() == 0; }
    const std::string& operator[](std::size_t i) const { return texts()[i]; }
    const_iterator begin() const { return texts().begin(); }
    const_iterator end() const { return texts().end(); }
    // Whether both are the one sequence that the ordering gave a group.
    bool shares(const SameTimeTexts& other) const {
        return shared_ != nullptr && shared_ == other.shared_;
    }

    friend bool operator==(const SameTimeTexts& a, const SameTimeTexts& b) {
        return a.shared_ == b.shared_ || same_texts(a, b);
    }

private:
    friend class Journal;

    // A plain count, not std::shared_ptr: its control block is polymorphic, and the
    // sanitizers check its type on first use with a write to a pipe, a write that the
    // failure-injection tests would then fail in place of the commit's own. The block
    // goes on with count + 1 text offsets, then the texts' bytes end to end.
    struct Shared {
        std::atomic<std::size_t> owners;
        std::size_t count;
        std::atomic<const std::vector<std::string>*> strings; // made by texts()
    };

    struct Packing {};

    // `count` texts, the i-th one `text_of(i)`.
    template <class TextOf> SameTimeTexts(Packing, std::size_t count, const TextOf& text_of) {
        if (count == 0) {
            return;
        }
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < count; ++i) {
            bytes += text_of(i).size();
        }
        shared_ = make(count, bytes);
        std::size_t* const offsets = offsets_of(shared_);
        char* const chars = chars_of(shared_);
        offsets[0] = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view text = text_of(i);
            text.copy(chars + offsets[i], text.size());
            offsets[i + 1] = offsets[i] + text.size();
        }
    }

    // The i-th text, without making the strings.
    std::string_view view(std::size_t i) const {
        const std::size_t* const offsets = offsets_of(shared_);
        return {chars_of(shared_) + offsets[i], offsets[i + 1] - offsets[i]};
    }

    static std::size_t* offsets_of(const Shared* shared) {
        return reinterpret_cast<std::size_t*>(const_cast<Shared*>(shared) + 1);
    }
    static char* chars_of(const Shared* shared) {
        return reinterpret_cast<char*>(offsets_of(shared) + shared->count + 1);
    }
    static Shared* make(std::size_t count, std::size_t bytes);
    static void destroy(Shared* shared) noexcept;
    static bool same_texts(const SameTimeTexts& a, const SameTimeTexts& b);

    Shared* shared_ = nullptr;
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

// The journal of one video. Holds only its two paths; every operation reads the
// file again and returns a fresh, ordered list. Throws ContentError and
// FileSystemError (journal/errors.h).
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

    std::filesystem::path lock_path() const;

protected:
    // Under the lock: reads the journal again, replaces or removes `original` (which
    // must still be there, unchanged) or appends `replacement`, and writes the result.
    std::vector<Note> commit(const std::optional<Note>& original,
                             const std::optional<Note>& replacement);
    // Writes `notes` as the new journal file, atomically, through a new temporary file.
    void replace(const std::vector<Note>& notes);
    void replace(const std::vector<Note>& notes, const std::filesystem::path& temporary);
    // ".<journal name>.<32 hexadecimal digits of a random UUID>.tmp", beside the journal.
    std::filesystem::path temporary_path() const;

private:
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
