#include "export/export_srt.h"

#include "journal/timecode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace ormel {

namespace {

long long milliseconds(double seconds) {
    return std::llround(std::max(0.0, seconds) * 1000.0);
}

// Where the cues of a video begin and end. With a frame rate, each note's cue is
// the frame that its label names: it begins at that frame's start rounded down to
// the millisecond, so that the frame's own time lies inside the cue however its
// container rounds it, and ends likewise at the start of a later frame. Without a
// rate, at the note's own millisecond.
class CueTimes {
public:
    explicit CueTimes(const VideoFacts& video) : fps_(video.fps) {
        if (nominal_rate(fps_) == 0) {
            fps_.reset();
            return;
        }
        const double show = static_cast<double>(SRT_SHOW_MILLISECONDS) / 1000.0;
        show_frames_ = static_cast<std::int64_t>(std::ceil(show / frame_start(1, fps_) - 1e-6));
    }

    // Notes with one key make one cue: their frame, or their millisecond.
    long long key(double seconds) const {
        return fps_.has_value() ? static_cast<long long>(frame_of_position(seconds, fps_))
                                : milliseconds(seconds);
    }

    long long start(long long key) const { return fps_.has_value() ? frame_ms(key) : key; }

    // The end of a cue shown for its full time, or until the cue of `next` begins.
    long long end(long long key, std::optional<long long> next) const {
        long long end = key + (fps_.has_value() ? show_frames_ : SRT_SHOW_MILLISECONDS);
        if (next.has_value()) {
            end = std::min(end, *next);
        }
        return start(end);
    }

private:
    long long frame_ms(long long frame) const {
        // A nanosecond over the product's own rounding: 1.001 × 1000 is 1000.999…
        return static_cast<long long>(std::floor(frame_start(frame, fps_) * 1000.0 + 1e-6));
    }

    std::optional<double> fps_;
    std::int64_t show_frames_ = 0;
};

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
    const CueTimes cues(video);
    std::size_t number = 0;
    for (std::size_t i = 0; i < notes.size();) {
        const long long key = cues.key(notes[i].seconds);
        std::size_t next = i;
        while (next < notes.size() && cues.key(notes[next].seconds) == key) {
            ++next;
        }
        const long long start = cues.start(key);
        long long end = cues.end(key, next < notes.size()
                                          ? std::optional<long long>(cues.key(notes[next].seconds))
                                          : std::nullopt);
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
