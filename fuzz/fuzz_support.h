#pragma once

// What the fuzz targets share: a folder of their own for the journal files that a
// target writes before reading them back, and a stop that libFuzzer reports.

#include "journal/errors.h"
#include "journal/journal.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace ormel::fuzz {

// A fresh folder for this process, in memory when the system has one; it stays for
// the process's life and is removed when the process exits normally.
inline const std::filesystem::path& folder() {
    static const std::filesystem::path path = [] {
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                               ? "/dev/shm"
                                               : std::filesystem::temp_directory_path();
        std::filesystem::path made = base / ("ormel-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(made);
        std::atexit([] { std::filesystem::remove_all(folder()); });
        return made;
    }();
    return path;
}

inline void write_bytes(const std::filesystem::path& path, const std::uint8_t* data,
                        std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Below 2^53 microseconds (about 2.5 million hours) a position written as a time mark
// reads back as the same double; from there on the ordering refuses it.
inline constexpr double EXACT_POSITIONS = 9007199254.740992; // 2^53 µs

// A broken promise: libFuzzer saves the input that led here.
[[noreturn]] inline void broken(const char* what) {
    std::fprintf(stderr, "promise broken: %s\n", what);
    std::abort();
}

// What every list that a journal returns promises: finite, not negative, ordered,
// and numbered within each position.
inline void check_ordered(const std::vector<Note>& notes) {
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const Note& note = notes[i];
        if (!std::isfinite(note.seconds) || note.seconds < 0) {
            broken("a position that is negative or not finite");
        }
        if (i > 0 && notes[i - 1].seconds > note.seconds) {
            broken("notes out of order");
        }
        const bool first = i == 0 || notes[i - 1].seconds != note.seconds;
        if (note.occurrence != (first ? 0 : notes[i - 1].occurrence + 1) ||
            static_cast<std::size_t>(note.occurrence) >= note.same_time_texts.size() ||
            note.same_time_texts[static_cast<std::size_t>(note.occurrence)] != note.text) {
            broken("occurrences or same-time texts wrong");
        }
    }
}

// An older journal form, `file_name` beside clip.mp4, with any bytes and no journal
// file: ignored, read, or refused with a reason, and never a journal written.
inline int read_older_form(const char* file_name, const std::uint8_t* data, std::size_t size) {
    const Journal journal(folder() / "clip.mp4");
    write_bytes(folder() / file_name, data, size);
    try {
        check_ordered(journal.read());
    } catch (const ContentError&) {
    }
    if (std::filesystem::exists(journal.path())) {
        broken("reading wrote a journal file");
    }
    return 0;
}

} // namespace ormel::fuzz
