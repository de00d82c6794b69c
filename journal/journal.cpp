#include "journal/journal.h"

#include "journal/forms.h"
#include "journal/text.h"
#include "journal/time_mark.h"
#include "platform/files.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ormel {

namespace {

// The stem: the name without its last extension, a "." that is neither the first
// nor the last character of the name and what follows it.
std::string stem_of(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) {
        return name;
    }
    return name.substr(0, dot);
}

// The position rounded to six decimals, as formatting it with six decimals and
// reading the text back would give: below 2^53 the microseconds are exact, and one
// correctly rounded division gives the nearest double to them.
double round_to_micro(double seconds, std::uint64_t micros) {
    const double rounded = static_cast<double>(micros) / 1e6;
    return rounded == seconds ? seconds : rounded; // -0 stays -0
}

// Whether the notes of one position are numbered already, sharing one sequence of
// their texts: so are all the groups that a commit left alone.
bool numbered(std::vector<Note>::const_iterator begin, std::vector<Note>::const_iterator end) {
    const SameTimeTexts& group = begin->same_time_texts;
    if (group.size() != static_cast<std::size_t>(end - begin)) {
        return false;
    }
    for (auto note = begin; note != end; ++note) {
        const auto index = static_cast<std::size_t>(note - begin);
        if (note->occurrence != static_cast<int>(index) || !note->same_time_texts.shares(group) ||
            group[index] != note->text) {
            return false;
        }
    }
    return true;
}

} // namespace

bool name_fits(const std::filesystem::path& path) {
    return path.filename().native().size() <= NAME_LIMIT;
}

std::filesystem::path beside(const std::filesystem::path& media, const std::string& name,
                             std::string_view ending) {
    return media.parent_path() / platform::path_from_utf8(stem_of(name) + std::string(ending));
}

std::optional<std::string> read_if_present(const std::filesystem::path& path) {
    if (!name_fits(path)) {
        return std::nullopt;
    }
    try {
        return platform::read_file(path);
    } catch (const platform::SystemError& error) {
        if (error.failure() == platform::Failure::not_found) {
            return std::nullopt;
        }
        throw translate(error, journal_subject(path, false));
    }
}

std::string note_text(std::string_view lines) {
    std::string text;
    text.reserve(lines.size());
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(lines.find('\n', start), lines.size());
        const std::string_view line = lines.substr(start, end - start);
        if (!line.starts_with(INDENT)) {
            throw ContentError("bloc de note invalide");
        }
        text.append(line.substr(INDENT.size()));
        if (end == lines.size()) {
            return text;
        }
        text.push_back('\n');
        start = end + 1;
    }
}

void throw_at_record(const ContentError& error, std::string_view body, std::string_view record) {
    const auto before = static_cast<std::size_t>(record.data() - body.data());
    const auto number =
        static_cast<std::size_t>(
            std::count(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(before), '\n')) +
        1;
    throw ContentError(error.what(),
                       FaultyLine{number, std::string(record.substr(0, record.find('\n')))});
}

std::vector<Note> parse_txt_text(const Journal& journal, std::string_view text) {
    const char* body_start = text.data(); // where the records begin
    try {
        // The header ends at the first blank line; without one, the text is all header.
        const std::size_t blank = text.find("\n\n");
        const std::string_view header = text.substr(0, blank);
        std::string_view body = blank == std::string_view::npos ? "" : text.substr(blank + 2);

        bool earlier_form = false;
        std::string_view media;
        if (header.starts_with(Journal::LEGACY_HEADER)) {
            earlier_form = true;
            media = header.substr(Journal::LEGACY_HEADER.size());
        } else if (header.starts_with(Journal::TITLE)) {
            media = header.substr(Journal::TITLE.size());
        } else {
            throw ContentError("version de journal inconnue");
        }
        journal.check_media(std::string(media));

        const std::size_t first = body.find_first_not_of('\n');
        body = first == std::string_view::npos ? "" : body.substr(first);
        body = body.substr(0, body.find_last_not_of('\n') + 1);
        body_start = body.data();
        // One allocation for the list, with room for the note that a commit adds: a list
        // that grows frees large blocks, which costs more than reading its notes.
        std::size_t records = 1;
        for (std::size_t at = 0; (at = body.find("\n\n", at)) != std::string_view::npos; at += 2) {
            ++records;
        }
        std::vector<Note> notes;
        notes.reserve(records + 1);
        if (earlier_form) {
            read_earlier_records(body, notes);
        } else {
            read_current_records(body, notes);
        }
        return Journal::order_notes(std::move(notes));
    } catch (const ContentError& error) {
        const std::string message =
            "Journal TXT illisible ou incompatible (" + std::string(error.what()) + ").";
        if (!error.line().has_value()) {
            throw ContentError(message);
        }
        // Numbered within the body: the lines of the text before it count too.
        FaultyLine line = *error.line();
        line.number += static_cast<std::size_t>(
            std::count(text.data(), text.data() + (body_start - text.data()), '\n'));
        throw ContentError(message, std::move(line));
    }
}

Journal::Journal(std::filesystem::path media) : media_(std::move(media)) {
    const std::optional<std::string> exact = platform::exact_utf8_path(media_.filename());
    name_is_text_ = exact && invalid_utf8_at(*exact) == std::string_view::npos;
    // A name that is no text still gives paths, for the messages: no file is touched.
    name_ = name_is_text_ ? *exact : platform::utf8_path(media_.filename());
    path_ = beside(media_, name_, std::string(SUFFIX) + ".txt");
}

const std::string& Journal::readable_name() const {
    if (!name_is_text_) {
        throw ContentError("Le nom de ce fichier vidéo n’est pas un texte Unicode valide : son "
                           "journal ne peut être ni lu ni écrit. Renommez le fichier.");
    }
    return name_;
}

const std::string& Journal::writable_name() const {
    // The header is one line: a name with a line end in it would make a journal that no
    // read accepts.
    if (readable_name().find_first_of("\r\n") != std::string::npos) {
        throw ContentError("Le nom de ce fichier vidéo contient un saut de ligne : son journal "
                           "ne peut pas être écrit. Renommez le fichier.");
    }
    return name_;
}

std::filesystem::path Journal::lock_path() const {
    std::filesystem::path lock = path_;
    lock += ".lock";
    if (name_fits(lock)) {
        return lock;
    }
    // Other instances rely on the name above; this one is only for journals whose lock
    // could not have it.
    return path_.parent_path() / platform::path_from_utf8(short_key(NAME_LIMIT - 5) + ".lock");
}

std::vector<Note> Journal::read() const {
    readable_name();
    if (std::optional<std::string> bytes = read_if_present(path_)) {
        return parse_txt_text(*this, lf_line_ends(decode(std::move(*bytes), path_)));
    }
    if (name_fits(path_)) {
        if (std::optional<Leftover> left = whole_leftover()) {
            return std::move(left->notes); // a rename that a power cut tore
        }
    }
    if (std::optional<std::vector<Note>> earlier = read_previous_txt()) {
        return std::move(*earlier);
    }
    return read_legacy();
}

std::vector<Note> Journal::parse_txt(const std::string& raw) const {
    return parse_txt_text(*this, raw);
}

void Journal::check_media(const std::string& media) const {
    if (folded(media) != folded(readable_name())) {
        throw ContentError("ce journal appartient à " + media);
    }
}

std::vector<Note> Journal::order_notes(std::vector<Note> notes) {
    for (Note& note : notes) {
        if (!std::isfinite(note.seconds) || note.seconds < 0) {
            throw ContentError("position invalide");
        }
        // Beyond, a position could not be written and read back as itself: the note
        // could then never be edited nor deleted.
        const std::uint64_t micros = exact_micros(note.seconds);
        if (micros >= MICROSECOND_LIMIT) {
            throw ContentError("position invalide");
        }
        note.seconds = round_to_micro(note.seconds, micros);
    }
    const auto by_position = [](const Note& a, const Note& b) {
        return a.seconds < b.seconds;
    };
    // A journal file is in order already, and a commit disturbs one note: only the part
    // out of order is sorted, then merged, which keeps the sort stable.
    const auto sorted_end = std::is_sorted_until(notes.begin(), notes.end(), by_position);
    if (sorted_end != notes.end()) {
        std::stable_sort(sorted_end, notes.end(), by_position);
        std::inplace_merge(notes.begin(), sorted_end, notes.end(), by_position);
    }
    for (auto begin = notes.begin(); begin != notes.end();) {
        const auto end = std::find_if(
            begin, notes.end(), [&](const Note& note) { return note.seconds != begin->seconds; });
        if (!numbered(begin, end)) {
            std::vector<std::string> texts;
            texts.reserve(static_cast<std::size_t>(end - begin));
            for (auto note = begin; note != end; ++note) {
                texts.push_back(note->text);
            }
            const SameTimeTexts group(std::move(texts));
            for (auto note = begin; note != end; ++note) {
                note->occurrence = static_cast<int>(note - begin);
                note->same_time_texts = group;
            }
        }
        begin = end;
    }
    return notes;
}

} // namespace ormel
