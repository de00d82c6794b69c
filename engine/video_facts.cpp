#include "engine/video_facts.h"

#include "engine/mov_timecode.h"
#include "journal/timecode.h"

#include <cmath>

namespace ormel {

namespace {

// A whole positive number the player reports, or absent.
std::optional<int> count(Player& player, const QString& name) {
    const std::optional<double> value = player.number(name);
    if (!value.has_value() || !(*value >= 1) || *value > 1e9) {
        return std::nullopt;
    }
    return static_cast<int>(std::lround(*value));
}

std::optional<int> first_count(Player& player, const QString& name, const QString& fallback) {
    const std::optional<int> value = count(player, name);
    return value.has_value() ? value : count(player, fallback);
}

// "track-list/N" of the sound track that plays, or of the file's first when
// none plays; empty without sound.
QString audio_track(Player& player) {
    const int tracks = count(player, QStringLiteral("track-list/count")).value_or(0);
    QString first;
    for (int i = 0; i < tracks; ++i) {
        const QString track = QStringLiteral("track-list/%1").arg(i);
        if (player.get(track + QStringLiteral("/type")) != QStringLiteral("audio")) {
            continue;
        }
        if (player.get(track + QStringLiteral("/selected")) == QStringLiteral("yes")) {
            return track;
        }
        if (first.isEmpty()) {
            first = track;
        }
    }
    return first;
}

} // namespace

const QString PLAYLIST_REFUSAL =
    QStringLiteral("Ce fichier est une liste de lecture, pas une vidéo.");

MediaFacts read_media_facts(Player& player, const std::filesystem::path& media) {
    MediaFacts facts;
    facts.duration = player.number(QStringLiteral("duration"), 0.0).value_or(0.0);
    facts.fps = player.number(QStringLiteral("container-fps"));
    // Below one frame a second is a still picture's rate, no clock's.
    if (facts.fps.has_value() && *facts.fps < 1) {
        facts.fps.reset();
    }
    facts.picture_aspect = player.number(QStringLiteral("video-out-params/aspect"));
    if (const std::optional<QString> declared =
            player.get(QStringLiteral("metadata/by-key/timecode"))) {
        facts.source_timecode = declared->toStdString();
    } else if (const std::optional<MovTimecode> start = mov_start_timecode(media)) {
        // libmpv reports no timecode track of QuickTime and MP4 files.
        facts.source_timecode =
            frame_label(start->frame, start->frames_per_second, start->drop_frame);
    }
    facts.drop_frame = uses_drop_frame(facts.fps, facts.source_timecode);
    facts.width = first_count(player, QStringLiteral("video-params/w"),
                              QStringLiteral("current-tracks/video/demux-w"));
    facts.height = first_count(player, QStringLiteral("video-params/h"),
                               QStringLiteral("current-tracks/video/demux-h"));
    if (const std::optional<QString> scan =
            player.get(QStringLiteral("video-frame-info/interlaced"))) {
        if (*scan == QStringLiteral("yes") || *scan == QStringLiteral("no")) {
            facts.interlaced = *scan == QStringLiteral("yes");
        }
    }
    // The demuxer's figures of the file's sound (the window's player downmixes
    // to stereo), from the track list: a player whose sound device failed has
    // no current sound track, though the file has one.
    const QString audio = audio_track(player);
    if (!audio.isEmpty()) {
        facts.audio_channels = count(player, audio + QStringLiteral("/demux-channel-count"));
        facts.sample_rate = count(player, audio + QStringLiteral("/demux-samplerate"));
    }
    return facts;
}

void refuse_playlist(const PlayerEvent& event) {
    if (event.id == END_FILE && event.details.has_value() && event.details->first == END_REDIRECT) {
        throw PlayerError(PLAYLIST_REFUSAL);
    }
}

} // namespace ormel
