#pragma once

// The application's only connection to libmpv: loaded at run time, its
// functions resolved by name, driven by text from the GUI thread.

#include "engine/conversion.h"
#include "engine/levels.h"
#include "platform/library.h"

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace ormel {

// Every failure of the player; the message is written for the user.
class PlayerError : public std::runtime_error {
public:
    explicit PlayerError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// libmpv's published event and end-reason values.
inline constexpr int END_FILE = 7;
inline constexpr int FILE_LOADED = 8;
inline constexpr int PLAYBACK_RESTART = 21;
inline constexpr int PROPERTY_CHANGE = 22;
inline constexpr int END_ERROR = 4;
inline constexpr int END_REDIRECT = 5; // the file was a playlist, replaced by its entries

struct PlayerEvent {
    int id = 0;
    // (reason, error) of an END_FILE event; absent for other events and when
    // libmpv gives no details.
    std::optional<std::pair<int, int>> details;
    // The name and text of a property that observe() asked for, when it
    // changed (PROPERTY_CHANGE); the text is absent while unavailable.
    QString property;
    std::optional<QString> text;
};

// A decimal floating-point number as text: surrounding white space, a sign, a
// decimal point, an exponent, and the words for infinity and not-a-number in
// any letter case. Absent when the text is no such number; may be NaN or an
// infinity.
std::optional<double> parse_number(const QString& text);

// The (left, right) peaks in dBFS from the JSON text of "af-metadata/ormel", an object
// of texts; a level is absent when its text is missing or no number. Never throws.
Levels parse_levels(const QString& json);

// Finds and loads libmpv: ORMEL_MPV_DLL first, then the library beside the
// executable, then (Linux) the system's. Throws PlayerError.
platform::Library load_library();

// What a player is for. The window's player plays sound and measures its peaks; an
// offscreen player renders pictures only: no audio device, no subtitles.
enum class PlayerRole { Window, Offscreen };

// How a player is set up, in detail. The window's player (the default) decodes
// video into the software render context and plays the sound, downmixed to
// stereo, on the system's output, with the peak probe. The others serve
// analysis: pictures only (offscreen), or sound only, to no device, as fast as
// the file decodes.
struct PlayerSetup {
    bool video = true;          // false: no video track is decoded, no render context
    bool picture_output = true; // false: pictures are decoded (and filtered) to no output,
                                // every frame kept, no render context
    bool audio = true;          // false: no audio track is decoded
    bool audio_device = true;   // false: a null output (the sound is decoded and dropped)
    bool downmix_stereo = true; // false: the sound keeps the file's own channels
    bool subtitles = true;      // false: no subtitle track
    bool untimed = false;       // frames and sound handed on as fast as they decode
    bool paused = true;         // a file starts paused
    bool keep_open = true;      // false: a file that ends is closed (END_FILE) at once
    bool peak_probe = true;     // the meter's stereo peak filter

    // The setup of a role.
    static PlayerSetup of(PlayerRole role) {
        if (role == PlayerRole::Window) {
            return {};
        }
        return {.audio_device = false, .subtitles = false, .peak_probe = false};
    }

    // Sound only, on its own channels, to no device, as fast as it decodes,
    // playing at once.
    static PlayerSetup sound_analysis() {
        return {.video = false,
                .audio_device = false,
                .downmix_stereo = false,
                .untimed = true,
                .paused = false,
                .keep_open = false,
                .peak_probe = false};
    }

    // Pictures only, decoded to no output: their times, not their pixels.
    static PlayerSetup frame_times() {
        return {.picture_output = false,
                .audio = false,
                .audio_device = false,
                .subtitles = false,
                .peak_probe = false};
    }

    // Picture and sound through their filters, to no output, as fast as they
    // decode, every frame kept, playing at once.
    static PlayerSetup picture_analysis() {
        return {.picture_output = false,
                .audio_device = false,
                .downmix_stereo = false,
                .subtitles = false,
                .untimed = true,
                .paused = false,
                .keep_open = false,
                .peak_probe = false};
    }
};

class Player {
public:
    // Throws PlayerError; nothing is left open on failure.
    explicit Player(const PlayerSetup& setup = {});
    explicit Player(PlayerRole role) : Player(PlayerSetup::of(role)) {}
    ~Player(); // calls close()
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    QString error_text(int code) const;
    void check(int code, const QString& context) const;

    void command(const QStringList& parts);
    void set(const QString& name, const QString& value);
    std::optional<QString> get(const QString& name);
    std::optional<double> number(const QString& name,
                                 std::optional<double> default_value = std::nullopt);

    // Announces every change of the property as a PROPERTY_CHANGE event with its
    // text, from the next events on: the way to learn a value without waiting
    // for a busy core.
    void observe(const QString& name);

    // Hands out the pending events one at a time, in libmpv's order; each is
    // handled before the next one is pulled. Never waits.
    void events(const std::function<void(const PlayerEvent&)>& handle);
    // The next event, waiting for it up to `timeout` seconds; absent when none came.
    std::optional<PlayerEvent> wait_event(double timeout);

    // Latest (left, right) peak levels in dBFS.
    Levels levels();

    // Software video output; a player without video has no frame and refuses to render.
    bool frame_available();
    void render(int width, int height, std::size_t stride, void* pixels);
    // The conversion's thread count follows the frame's shape (engine/conversion.h)
    // unless turned off, when the conversion options stay as set (benchmarks
    // compare them so).
    void set_automatic_conversion(bool on);

    // Frees the render context, then the handle. Safe to call any number of times.
    void close();

private:
    std::optional<FrameShape> frame_shape() const;
    void choose_conversion();

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace ormel
