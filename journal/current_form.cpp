// The current form of the journal file, read and written: a header line with the
// video's name, a blank line, then for each note a time-mark line, its text lines
// indented by four spaces and a blank line. UTF-8 with a byte order mark, CR LF.

#include "journal/forms.h"
#include "journal/time_mark.h"

#include <algorithm>

namespace ormel {

void read_current_records(std::string_view body, std::vector<Note>& notes) {
    for (std::size_t start = 0; start < body.size();) {
        const std::size_t stop = std::min(body.find("\n\n", start), body.size());
        const std::string_view record = body.substr(start, stop - start);
        const std::size_t mark_end = std::min(record.find('\n'), record.size());
        try {
            const double seconds = parse_time_mark(record.substr(0, mark_end));
            if (mark_end == record.size()) {
                throw ContentError("bloc de note invalide"); // a mark without text
            }
            notes.emplace_back(seconds, note_text(record.substr(mark_end + 1)));
        } catch (const ContentError& error) {
            throw_at_record(error, body, record);
        }
        start = stop + 2; // past the blank line, or past the end
    }
}

std::string journal_bytes(const std::string& media_name, const std::vector<Note>& notes) {
    constexpr std::string_view LINE_END = "\r\n";
    // Sized once: a mark line, and each text line after four spaces with CR LF.
    std::size_t size = BOM.size() + Journal::TITLE.size() + media_name.size() + 4;
    for (const Note& note : notes) {
        const auto lines =
            static_cast<std::size_t>(std::count(note.text.begin(), note.text.end(), '\n'));
        size += ELAPSED_TIME_CAPACITY + 6 + note.text.size() + 5 * lines + 8;
    }
    std::string out;
    out.reserve(size);
    out.append(BOM).append(Journal::TITLE).append(media_name).append(LINE_END).append(LINE_END);
    for (const Note& note : notes) {
        char mark[ELAPSED_TIME_CAPACITY];
        out.append("[").append(mark, put_elapsed_time(mark, note.seconds)).append("]");
        out.append(LINE_END);
        const std::string_view text = note.text;
        for (std::size_t start = 0;;) {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            out.append(INDENT).append(text.substr(start, end - start)).append(LINE_END);
            if (end == text.size()) {
                break;
            }
            start = end + 1;
        }
        out.append(LINE_END);
    }
    return out;
}

} // namespace ormel
