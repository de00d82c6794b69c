// The earlier "Journal 1" file (the video's stem, ".txt"), only ever read: a two-line
// header, then records of a first line that is not read, text lines indented by four
// spaces, and a last line "@ " with five fields separated by " | ", the position first.

#include "journal/forms.h"
#include "journal/text.h"
#include "platform/files.h"
#include "platform/system_error.h"

namespace ormel {

namespace {

// One record, its first line not read, its last the "@ " line.
void read_earlier_record(std::string_view record, std::vector<Note>& notes) {
    const std::size_t first_end = record.find('\n');
    const std::size_t last = record.rfind('\n');
    if (last == std::string_view::npos || !record.substr(last + 1).starts_with("@ ")) {
        throw ContentError("ancien repère incomplet");
    }
    const std::vector<std::string_view> fields = split(record.substr(last + 3), " | ");
    if (fields.size() != 5) {
        throw ContentError("ligne « @ » sans ses cinq champs");
    }
    const std::optional<double> seconds = parse_decimal(fields[0]);
    if (!seconds) {
        throw ContentError("position illisible « " + std::string(fields[0]) + " »");
    }
    if (last == first_end) {
        throw ContentError("bloc de note invalide"); // no text line
    }
    notes.emplace_back(*seconds, note_text(record.substr(first_end + 1, last - first_end - 1)));
}

} // namespace

void read_earlier_records(std::string_view body, std::vector<Note>& notes) {
    if (body.empty()) {
        return;
    }
    for (const std::string_view record : split(body, "\n\n")) {
        try {
            read_earlier_record(record, notes);
        } catch (const ContentError& error) {
            throw_at_record(error, body, record);
        }
    }
}

std::optional<std::vector<Note>> Journal::read_previous_txt() const {
    const std::filesystem::path earlier = beside(media_, readable_name(), ".txt");
    if (!name_fits(earlier)) {
        return std::nullopt;
    }
    std::string bytes;
    try {
        bytes = platform::read_file(earlier);
    } catch (const platform::SystemError& error) {
        if (error.failure() == platform::Failure::not_found ||
            error.failure() == platform::Failure::access_denied) {
            return std::nullopt;
        }
        throw translate(error, journal_subject(earlier, false));
    }
    const auto names_this_video = [&](std::string_view text) {
        const std::u16string found = folded(text.substr(0, text.find("\n\n")));
        return found == folded(std::string(TITLE) + name_) ||
               found == folded(std::string(LEGACY_HEADER) + name_);
    };
    // Saved as UTF-16 by an editor: read as what it says.
    bool exact = true;
    if (std::optional<Utf16Text> wide = from_utf16(bytes)) {
        bytes = std::move(wide->text);
        exact = wide->exact;
    }
    std::string text;
    try {
        text = lf_line_ends(decode(bytes, earlier));
    } catch (const ContentError&) {
        // Not UTF-8: an unrelated file, unless its header names this video. Then its notes
        // must not be taken for none, which the first change would make final.
        if (names_this_video(lf_line_ends(bytes.substr(bytes.starts_with(BOM) ? BOM.size() : 0)))) {
            throw;
        }
        return std::nullopt;
    }
    if (!names_this_video(text)) {
        return std::nullopt; // an unrelated text file that shares the video's stem
    }
    if (!exact) {
        throw ContentError("Le fichier " + platform::utf8_path(earlier.filename()) +
                           " n’est pas un texte UTF-16 valide (une moitié de paire de "
                           "substitution sans l’autre, ou un octet seul à la fin).");
    }
    return parse_txt_text(*this, text);
}

} // namespace ormel
