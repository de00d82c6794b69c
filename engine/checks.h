#pragma once

// The delivery checks of a whole file, measured in the background by a
// headless player of its own (as the loudness is): video levels, black
// pictures, frozen pictures, silences and flashes, each found as a stretch of
// frames. FFmpeg filters in libmpv's chains measure every frame and print
// their metadata to logs in a temporary folder; the logs are read once the
// file has been decoded to its end, on a thread of their own. docs/delivery-checks.md
// gives the figures and their sources.

#include "engine/player.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <vector>

namespace ormel {

// The thresholds of the checks. The defaults are those of the documents the
// checks follow (EBU R103, ITU-R BT.1702 and the Ofcom guidance) and, for
// black, freeze and silence, FFmpeg's own defaults for its filters.
struct CheckSettings {
    // Video levels: R, G, B and Y on 8-bit codes (10-bit sources are read on
    // 8 bits: 20–984 are 5–246), excursions beyond over more than this share
    // of the picture reported.
    int level_low = 5;
    int level_high = 246;
    double level_area = 0.01;
    // Black: a frame is black when at least this share of its pixels lie at or
    // below this fraction of the luma range above black (blackdetect's pic_th
    // and pix_th); stretches shorter than the duration are not reported.
    double black_picture_ratio = 0.98;
    double black_pixel_threshold = 0.10;
    double black_seconds = 2.0;
    // Frozen picture: frames that differ from the first of a stretch by less
    // than this noise (freezedetect's n, in dB) for at least the duration.
    double freeze_noise_db = -60;
    double freeze_seconds = 2.0;
    // Silence: every channel below this level (silencedetect's n) for at least
    // the duration.
    double silence_noise_db = -60;
    double silence_seconds = 2.0;
    // Flashes, on a BT.709 display (BT.1886, gamma 2.4) of this peak luminance:
    // a transition is a change of at least `flash_step` cd/m² where the darker
    // state lies below `flash_dark` cd/m², over at least `flash_area` of the
    // screen; a flash is a pair of opposing transitions; more than
    // `flash_most` flashes in any second are reported.
    double display_peak = 200;
    double flash_step = 20;
    double flash_dark = 160;
    double flash_area = 0.25;
    int flash_most = 3;
    // Saturated red: R / (R + G + B) at or above this, in linear light.
    double red_ratio = 0.8;
};

enum class FindingKind {
    VideoLevels, // value: the extreme code, component: which one; share: of the picture
    Black,       // value: seconds
    Freeze,      // value: seconds
    Silence,     // value: seconds
    Flashes,     // value: the most flashes in a second; share: of the screen
    RedFlashes,  // the same, for transitions to and from a saturated red
};

struct Finding {
    FindingKind kind = FindingKind::VideoLevels;
    // Frames counted from the file's first at its rate, both included, and
    // the positions of their starts in seconds.
    long long first_frame = 0;
    long long last_frame = 0;
    double first_seconds = 0;
    double last_seconds = 0;
    double value = 0;
    double share = 0;
    char component = 0; // 'Y', 'R', 'G' or 'B' for video levels
};

// The per-frame texts that the filters printed ("frame:N pts:P pts_time:T"
// lines, each followed by its "key=value" lines). Logs of a file without
// picture or sound stay empty.
struct CheckLogs {
    QByteArray luma;    // the trunk's black and freeze keys, the Y levels
    QByteArray colour;  // the R, G, B levels
    QByteArray flashes; // the frame-to-frame changes, from the second frame on
    QByteArray sound;   // silencedetect's keys
};

// The findings in the order of their first frames, kinds in the order above.
// `rate` is the file's frame rate.
std::vector<Finding> findings_from_logs(const CheckLogs& logs, double rate,
                                        const CheckSettings& settings);

// How much of the file the logs cover, in seconds from the first frame or
// sound to the end of the last; 0 when they hold nothing.
double covered_seconds(const CheckLogs& logs, double rate);

// libmpv's texts for the measuring filters, labelled "checks", printing to
// the given files.
QString checks_video_filter(const QString& luma_log, const QString& colour_log,
                            const QString& flash_log, const CheckSettings& settings);
QString checks_audio_filter(const QString& sound_log, const CheckSettings& settings);

// One file's checks, started at construction. poll() moves them on from the
// GUI thread and never waits for the player's core nor for the reading of the
// logs, which runs on a thread of its own once the file has ended. Destroying
// it cancels checks under way, the reading included.
class CheckMeasurement {
public:
    enum class State {
        Measuring,
        Done,   // findings() holds the findings (none: the file is clean)
        Failed, // failure() says why; a file not decoded to its end is never clean
    };

    // Throws PlayerError when the measuring player cannot be made.
    explicit CheckMeasurement(const QString& path, const CheckSettings& settings = {});
    ~CheckMeasurement();
    CheckMeasurement(const CheckMeasurement&) = delete;
    CheckMeasurement& operator=(const CheckMeasurement&) = delete;

    State poll();
    State state() const { return state_; }
    const std::vector<Finding>& findings() const { return findings_; }
    const QString& failure() const { return failure_; }
    // Where the decoding stopped, in seconds, when the file ended early.
    std::optional<double> interrupted_at() const { return interrupted_at_; }

private:
    // What the logs tell once read: the state to end in and its details.
    struct Conclusion {
        State state = State::Done;
        std::vector<Finding> findings;
        QString failure;
        std::optional<double> interrupted_at;
    };
    // What the player told of the file, kept once known.
    struct Facts {
        double duration = 0;
        double rate = 0;
        bool has_video = false;
    };

    void handle_event(const PlayerEvent& event);
    static Conclusion conclude(const QString& folder, const CheckSettings& settings,
                               const Facts& facts, const std::atomic<bool>& cancelled);
    void finish(State state, const QString& failure = {});

    CheckSettings settings_;
    QTemporaryDir folder_;
    std::unique_ptr<Player> player_;
    State state_ = State::Measuring;
    std::vector<Finding> findings_;
    QString failure_;
    std::optional<double> interrupted_at_;
    Facts facts_;
    // Set by the destructor: the reading of the logs stops at its next look.
    std::atomic<bool> cancelled_ = false;
    std::future<Conclusion> conclusion_;
};

} // namespace ormel
