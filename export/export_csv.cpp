#include "export/export_csv.h"

#include "journal/timecode.h"

namespace ormel {

namespace {

void put_field(std::string& out, std::string_view field) {
    if (field.find_first_of(";\"\r\n") == std::string_view::npos) {
        out += field;
        return;
    }
    out += '"';
    for (const char c : field) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    out += '"';
}

void put_row(std::string& out, const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            out += ';';
        }
        put_field(out, fields[i]);
    }
    out += "\r\n";
}

// A spreadsheet runs a cell that begins with one of these as a formula: a note
// "=HYPERLINK(…)" from one reviewer would act in another's spreadsheet. An apostrophe in
// front keeps it text, as spreadsheets themselves write such a cell.
std::string as_text_cell(const std::string& text) {
    if (!text.empty() &&
        std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
        return "'" + text;
    }
    return text;
}

} // namespace

std::string csv_bytes(const VideoFacts& video, const std::vector<Note>& notes) {
    const bool with_source = source_start_frame(video).has_value();
    std::string out = "\xEF\xBB\xBF";
    std::vector<std::string> header = {"N°", "Timecode"};
    if (with_source) {
        header.emplace_back("Timecode source");
    }
    header.insert(header.end(), {"Temps écoulé", "Note"});
    put_row(out, header);
    std::size_t number = 0;
    for (const Note& note : notes) {
        std::vector<std::string> row = {std::to_string(++number),
                                        timecode(note.seconds, video.fps, video.drop_frame)};
        if (with_source) {
            row.push_back(source_timecode_at(video, note.seconds).value_or(""));
        }
        row.push_back(elapsed_time(note.seconds));
        row.push_back(as_text_cell(note.text));
        put_row(out, row);
    }
    return out;
}

} // namespace ormel
