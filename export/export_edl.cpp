#include "export/export_edl.h"

#include "journal/errors.h"
#include "journal/timecode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ormel {

namespace {

// The reel of a note that belongs to no source tape: "auxiliary".
constexpr std::string_view REEL = "AX";
constexpr std::string_view MARKER_COLOUR = "YELLOW";

bool continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// At most `limit` bytes of `text`, never ending inside a character.
std::size_t fitting(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) {
        return text.size();
    }
    std::size_t end = limit;
    while (end > 0 && continuation(text[end])) {
        --end;
    }
    return end;
}

// Control characters (a tab among them) become spaces: a comment is one line.
std::string printable(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = ' ';
        }
    }
    return out;
}

// As printable, but line breaks stay.
std::string printable_lines(std::string_view text) {
    std::string out = printable(text);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            out[i] = '\n';
        }
    }
    return out;
}

// Takes from `text` a piece of at most `width` bytes, cut after the last space that
// fits, or inside a word longer than the width; the spaces at the cut are dropped.
std::string take_piece(std::string_view& text, std::size_t width) {
    std::size_t end = fitting(text, width);
    if (end < text.size()) {
        const std::size_t space = text.substr(0, end + 1).find_last_of(' ');
        if (space != std::string_view::npos && space > 0) {
            end = space;
        }
    }
    std::string piece(text.substr(0, end));
    text.remove_prefix(end);
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    return piece;
}

void put_line(std::string& out, std::string_view line) {
    out += line.substr(0, fitting(line, EDL_LINE_LIMIT));
    out += "\r\n";
}

std::string padded(std::string_view text, std::size_t width) {
    std::string out(text);
    out.resize(std::max(width, out.size()), ' ');
    return out;
}

} // namespace

std::string edl_bytes(const VideoFacts& video, const std::vector<Note>& notes) {
    if (!video.fps.has_value() || !std::isfinite(*video.fps) || *video.fps < 1) {
        throw ContentError("Une EDL compte les images : la cadence de cette vidéo est inconnue.");
    }
    if (notes.size() > EDL_EVENT_LIMIT) {
        throw ContentError("Une EDL CMX3600 compte au plus 999 évènements ; ce journal a " +
                           std::to_string(notes.size()) + " notes.");
    }
    const std::optional<std::int64_t> start = source_start_frame(video);
    const auto label = [&](std::int64_t frame) {
        return timecode(frame_start(frame, video.fps), video.fps, video.drop_frame);
    };

    std::string out;
    put_line(out, "TITLE: " + printable(video.name));
    put_line(out, video.drop_frame ? "FCM: DROP FRAME" : "FCM: NON-DROP FRAME");
    out += "\r\n";
    std::size_t number = 0;
    for (const Note& note : notes) {
        const std::int64_t frame = start.value_or(0) + frame_at(video, note.seconds);
        const std::string in = label(frame);
        const std::string out_point = label(frame + 1);
        char event[8];
        std::snprintf(event, sizeof event, "%03zu", ++number);
        // Event, reel, track, transition and its duration, then source in and out,
        // record in and out: the columns of CMX3600.
        put_line(out, std::string(event) + "  " + padded(REEL, 8) + " " + padded("V", 5) + " " +
                          padded("C", 4) + " " + padded("", 3) + " " + in + " " + out_point + " " +
                          in + " " + out_point);
        put_line(out, "* FROM CLIP NAME: " + printable(video.name));

        // The first comment line is the marker, read as such by editing software; the
        // text goes on in plain comment lines.
        const std::string marker = "* LOC: " + in + " " + padded(MARKER_COLOUR, 8);
        bool first = true;
        const std::string text = printable_lines(note.text);
        std::size_t line_start = 0;
        while (line_start <= text.size()) {
            const std::size_t line_end = std::min(text.find('\n', line_start), text.size());
            std::string_view rest =
                std::string_view(text).substr(line_start, line_end - line_start);
            while (!rest.empty()) {
                const std::string_view prefix = first ? std::string_view(marker) : "* ";
                put_line(out,
                         std::string(prefix) + take_piece(rest, EDL_LINE_LIMIT - prefix.size()));
                first = false;
            }
            line_start = line_end + 1;
        }
        if (first) {
            put_line(out, marker); // a note of spaces alone still marks its place
        }
    }
    return out;
}

} // namespace ormel
