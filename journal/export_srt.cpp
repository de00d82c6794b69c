#include "journal/export_srt.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ormel {

namespace {

long long milliseconds(double seconds) {
    return std::llround(std::max(0.0, seconds) * 1000.0);
}

// HH:MM:SS,mmm; hours never wrap.
std::string srt_time(long long ms) {
    char text[40];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld,%03lld", ms / 3'600'000,
                  ms / 60'000 % 60, ms / 1000 % 60, ms % 1000);
    return text;
}

// The note's lines without the empty ones: an empty line would end the subtitle.
void put_text(std::string& out, std::string_view text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        if (line.find_first_not_of(" \t") != std::string_view::npos) {
            out += line;
            out += "\r\n";
        }
        start = end + 1;
    }
}

} // namespace

std::string srt_bytes(const VideoFacts& video, const std::vector<Note>& notes) {
    std::string out = "\xEF\xBB\xBF";
    const long long end_of_video = video.duration > 0 ? milliseconds(video.duration) : 0;
    std::size_t number = 0;
    for (std::size_t i = 0; i < notes.size();) {
        const long long start = milliseconds(notes[i].seconds);
        std::size_t next = i;
        while (next < notes.size() && milliseconds(notes[next].seconds) == start) {
            ++next;
        }
        long long end = start + SRT_SHOW_MILLISECONDS;
        if (next < notes.size()) {
            end = std::min(end, milliseconds(notes[next].seconds));
        }
        if (end_of_video > start) {
            end = std::min(end, end_of_video);
        }
        out += std::to_string(++number) + "\r\n";
        out += srt_time(start) + " --> " + srt_time(end) + "\r\n";
        std::string text;
        for (std::size_t j = i; j < next; ++j) {
            put_text(text, notes[j].text);
        }
        // A note of white space alone still shows that something was noted here.
        out += text.empty() ? std::string("…\r\n") : text;
        out += "\r\n";
        i = next;
    }
    return out;
}

} // namespace ormel
