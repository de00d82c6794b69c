#include "export/export.h"

#include "journal/errors.h"
#include "journal/forms.h"
#include "journal/random_name.h"
#include "journal/timecode.h"
#include "platform/files.h"
#include "platform/system_error.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace ormel {

namespace {

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::filesystem::path absolute_form(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::weakly_canonical(path, error);
    if (error) {
        absolute = std::filesystem::absolute(path, error).lexically_normal();
    }
    return absolute;
}

// Whether `a` and `b` name one file: the same file when both exist, else the same
// folder and a name that differs at most in letter case (the case a Windows disk
// ignores).
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    if (std::filesystem::equivalent(a, b, error) && !error) {
        return true;
    }
    const std::filesystem::path left = absolute_form(a);
    const std::filesystem::path right = absolute_form(b);
    return left.parent_path() == right.parent_path() &&
           same_ignoring_case(platform::utf8_path(left.filename()),
                              platform::utf8_path(right.filename()));
}

// ".<name>.<csv|edl|srt|pdf>.<32 lower-case hexadecimal digits>.tmp": the temporary file
// of an export.
bool is_export_temporary(const std::string& name) {
    constexpr std::size_t HEX_DIGITS = 32;
    constexpr std::string_view TMP = ".tmp";
    if (name.size() < 1 + 4 + 1 + HEX_DIGITS + TMP.size() || name[0] != '.' ||
        !name.ends_with(TMP)) {
        return false;
    }
    const std::size_t digits = name.size() - TMP.size() - HEX_DIGITS;
    if (name[digits - 1] != '.') {
        return false;
    }
    for (std::size_t i = digits; i < digits + HEX_DIGITS; ++i) {
        if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f'))) {
            return false;
        }
    }
    const std::string_view before = std::string_view(name).substr(0, digits - 1);
    for (const ExportFormat format : EXPORT_FORMATS) {
        const std::string ending = "." + std::string(export_extension(format));
        if (before.size() > ending.size() + 1 &&
            same_ignoring_case(before.substr(before.size() - ending.size()), ending)) {
            return true;
        }
    }
    return false;
}

// An export killed, or failing where the removal of its temporary file failed too,
// leaves that file behind. Exports take no lock: a temporary file is left over once it
// has not changed for far longer than any export takes, and another export may still be
// writing a younger one. Best effort: what cannot go stays.
void remove_leftover_export_temporaries(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    constexpr auto LEFT_OVER_AFTER = std::chrono::minutes(10);
    std::error_code error;
    const fs::file_time_type now = fs::file_time_type::clock::now();
    for (fs::directory_iterator entry(folder.empty() ? fs::path(".") : folder, error);
         !error && entry != fs::directory_iterator(); entry.increment(error)) {
        std::error_code ignored;
        if (!is_export_temporary(platform::utf8_path(entry->path().filename())) ||
            entry->symlink_status(ignored).type() != fs::file_type::regular) {
            continue;
        }
        const fs::file_time_type written = fs::last_write_time(entry->path(), ignored);
        if (!ignored && now - written > LEFT_OVER_AFTER) {
            fs::remove(entry->path(), ignored);
        }
    }
}

} // namespace

std::optional<ExportFormat> export_format_named(std::string_view name) {
    for (const ExportFormat format : EXPORT_FORMATS) {
        if (same_ignoring_case(name, export_extension(format))) {
            return format;
        }
    }
    return std::nullopt;
}

std::string_view export_extension(ExportFormat format) {
    switch (format) {
    case ExportFormat::Csv:
        return "csv";
    case ExportFormat::Edl:
        return "edl";
    case ExportFormat::Srt:
        return "srt";
    case ExportFormat::Pdf:
        return "pdf";
    }
    return "";
}

std::filesystem::path default_export_path(const Journal& journal, ExportFormat format) {
    std::filesystem::path path = journal.path();
    path.replace_extension(std::string(".") + std::string(export_extension(format)));
    return path;
}

std::optional<std::int64_t> source_start_frame(const VideoFacts& video) {
    if (!video.source_timecode.has_value() || !declared_drop_frame(video.source_timecode)) {
        return std::nullopt;
    }
    try {
        return frame_of_timecode(*video.source_timecode, video.fps, video.drop_frame);
    } catch (const ContentError&) {
        // No usable rate, or a label this counting has no frame for.
        return std::nullopt;
    }
}

std::int64_t frame_at(const VideoFacts& video, double seconds) {
    try {
        return frame_of_timecode(timecode(seconds, video.fps, video.drop_frame), video.fps,
                                 video.drop_frame);
    } catch (const ContentError&) {
        return 0; // no usable rate: no frames to count
    }
}

std::optional<std::string> source_timecode_at(const VideoFacts& video, double seconds) {
    const std::optional<std::int64_t> start = source_start_frame(video);
    if (!start.has_value()) {
        return std::nullopt;
    }
    return timecode(frame_start(*start + frame_at(video, seconds), video.fps), video.fps,
                    video.drop_frame);
}

std::string rate_label(std::optional<double> fps, bool drop_frame) {
    if (!fps.has_value() || *fps == 0) {
        return "Cadence inconnue";
    }
    // Three decimals with a point whatever the C library's locale: the value is
    // written as a whole number of thousandths.
    const long long thousandths = std::llround(*fps * 1000.0);
    std::string rate = std::to_string(thousandths / 1000);
    std::string decimals = std::to_string(thousandths % 1000);
    decimals.insert(0, 3 - decimals.size(), '0');
    while (!decimals.empty() && decimals.back() == '0') {
        decimals.pop_back();
    }
    if (!decimals.empty()) {
        rate += "," + decimals;
    }
    return rate + " i/s · " + (drop_frame ? "DF" : "NDF");
}

void check_export_target(const Journal& journal, const std::filesystem::path& target) {
    const std::filesystem::path& media = journal.media();
    std::filesystem::path earlier = media;
    earlier.replace_extension(".txt");
    std::filesystem::path legacy = media;
    legacy.replace_extension(".log");
    for (const std::filesystem::path& kept :
         {media, journal.path(), journal.lock_path(), earlier, legacy}) {
        if (same_file(target, kept)) {
            throw ContentError("Ce fichier appartient à la vidéo ou à son journal : " +
                               platform::utf8_path(target.filename()) +
                               ". Choisissez un autre nom.");
        }
    }
}

void write_export(const Journal& journal, const std::filesystem::path& target,
                  std::string_view bytes) {
    check_export_target(journal, target);
    remove_leftover_export_temporaries(target.parent_path());
    try {
        std::filesystem::path name = ".";
        name += target.filename();
        name += "." + uuid_hex() + ".tmp";
        platform::replace_file(target, bytes, target.parent_path() / name);
    } catch (const platform::SystemError& error) {
        throw translate(error, Subject{"le fichier " + platform::utf8_path(target.filename()), true,
                                       "choisissez un dossier où vous pouvez écrire",
                                       "Choisissez un nom ou un dossier plus court."});
    }
}

} // namespace ormel
