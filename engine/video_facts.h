#pragma once

// What a player reports of the video it has just made ready, read once in one
// place for the window, the frame grabber and the exports: the rate, the
// duration, the picture's shape, the start timecode the file declares and
// whether the clock counts drop-frame, and the format a delivery is judged on.

#include "engine/player.h"

#include <QString>
#include <filesystem>
#include <optional>
#include <string>

namespace ormel {

struct MediaFacts {
    double duration = 0;                  // seconds; 0 when unknown
    std::optional<double> fps;            // absent when unknown or below 1
    std::optional<double> picture_aspect; // width over height of the picture shown
    // The start timecode the file declares: its metadata, or the timecode track
    // of a QuickTime or MP4 file.
    std::optional<std::string> source_timecode;
    bool drop_frame = false; // an NTSC rate and no declared non-drop timecode
    // The decoded picture's size in pixels, absent when there is no picture.
    std::optional<int> width;
    std::optional<int> height;
    // The scan of the first picture as its decoder flags it: true interlaced,
    // false progressive; absent when the player does not say.
    std::optional<bool> interlaced;
    // The sound track's own channels and sample rate (Hz), as the file stores
    // them, before any downmix; absent without sound.
    std::optional<int> audio_channels;
    std::optional<int> sample_rate;
    friend bool operator==(const MediaFacts&, const MediaFacts&) = default;
};

// Reads the facts of `media` (the file the player has loaded) once playback
// has restarted. Throws PlayerError only for a player that fails to answer.
MediaFacts read_media_facts(Player& player, const std::filesystem::path& media);

// "Ce fichier est une liste de lecture, pas une vidéo."
extern const QString PLAYLIST_REFUSAL;

// Throws PlayerError(PLAYLIST_REFUSAL) for the end of a file that libmpv
// replaces by the entries it names (a playlist, whatever its name): played on,
// they would pass under this file's name and journal.
void refuse_playlist(const PlayerEvent& event);

} // namespace ormel
