#include "engine/player.h"

#include "engine/conversion.h"
#include "journal/text.h"
#include "platform/system.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <mpv/client.h>
#include <mpv/render.h>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ormel {

// libmpv's own published structures serve as the event, end-of-file and
// render-parameter records.
using MpvEvent = mpv_event;
using EndFile = mpv_event_end_file;
using RenderParameter = mpv_render_param;

static_assert(END_FILE == MPV_EVENT_END_FILE);
static_assert(FILE_LOADED == MPV_EVENT_FILE_LOADED);
static_assert(PLAYBACK_RESTART == MPV_EVENT_PLAYBACK_RESTART);
static_assert(PROPERTY_CHANGE == MPV_EVENT_PROPERTY_CHANGE);
static_assert(END_ERROR == MPV_END_FILE_REASON_ERROR);
static_assert(END_REDIRECT == MPV_END_FILE_REASON_REDIRECT);

namespace {

constexpr const char* METER_FILTER =
    "@ormel:lavfi=[aformat=channel_layouts=stereo,asetnsamples=n=2048:p=0,"
    "astats=metadata=1:reset=1:measure_perchannel=Peak_level:measure_overall=none]";

// The frame's shape, observed: reading these properties from the render thread
// while libmpv's core waits for that thread to reconfigure the output blocks for
// some 200 ms. libmpv announces each change as an event instead.
enum ShapeField : std::size_t { SHAPE_WIDTH, SHAPE_HEIGHT, SHAPE_RATE };
constexpr const char* SHAPE_PROPERTIES[] = {"video-params/w", "video-params/h", "container-fps"};
constexpr std::size_t SHAPE_FIELDS = std::size(SHAPE_PROPERTIES);
static_assert(SHAPE_RATE + 1 == SHAPE_FIELDS);
// The observations' reply numbers: this base plus the property's index.
constexpr std::uint64_t SHAPE_REPLY = 0x6f726d656c000000;
// The reply number of the conversion's thread count, which is never waited for:
// the core may be waiting for the render thread at that moment. The count
// changes no pixel, so a frame converted before it takes effect is as right.
constexpr std::uint64_t CONVERSION_REPLY = SHAPE_REPLY + 0x100;
// The reply number of the callers' observations (observe()).
constexpr std::uint64_t OBSERVED_REPLY = SHAPE_REPLY + 0x200;

// Read whole: libmpv 0.35 crashes on the "af-metadata/ormel/by-key/..." names.
constexpr const char* METER_PROPERTY = "af-metadata/ormel";
constexpr const char* LEFT_PEAK = "lavfi.astats.1.Peak_level";
constexpr const char* RIGHT_PEAK = "lavfi.astats.2.Peak_level";

const char* const OPTIONS[][2] = {
    {"vo", "libmpv"},
    {"idle", "yes"},
    {"keep-open", "yes"},
    {"pause", "yes"},
    {"config", "no"},
    {"terminal", "no"},
    {"osc", "no"},
    {"load-scripts", "no"},
    {"osd-level", "0"},
    {"audio-channels", "stereo"},
    {"audio-pitch-correction", "yes"},
    {"video-timing-offset", "0"},
    {"autoload-files", "no"},
    {"cache", "yes"},
};

// Set after the table above. The picture: zimg for every frame, scaled and its
// chroma interpolated bicubically, no dither (engine/conversion.h). One thread
// until the frame's size is known; then as many as conversion_threads gives.
const char* const PICTURE_OPTIONS[][2] = {
    {"sws-allow-zimg", "yes"}, {"zimg-scaler", "bicubic"}, {"zimg-scaler-chroma", "bicubic"},
    {"zimg-dither", "no"},     {"zimg-threads", "1"},
};

// Set after the picture's: what libmpv would otherwise start or keep for
// nothing. Its built-in Lua scripts (the URL hook, the statistics page, the
// console, the automatic profiles) each run a thread and an interpreter of
// their own and hold up the first load while they start, yet none of them can
// act here: local files only, nothing drawn over the picture, no keys or
// configuration reach libmpv.
const char* const LEAN_OPTIONS[][2] = {
    {"ytdl", "no"},
    {"load-stats-overlay", "no"},
    {"load-osd-console", "no"},
    {"load-auto-profiles", "no"},
    // The cache keeps what has been played for seeking back, but would also read
    // the whole file ahead into memory (up to 150 MiB) where a local disk serves
    // any later part at once: ten seconds ahead cover the longest forward jump.
    {"cache-secs", "10"},
};

// FFmpeg's decoder keeps a whole decoding context and its pictures for each
// thread: at 1080p some 7 MB a thread. libmpv's automatic count is one more than
// the processors the process may use, up to 16. Eight frames decoded at once
// play 2160p25 and 1080p59.94 with room to spare; more only cost memory and the
// first picture's time, which waits for every thread to start. The count is
// taken over the usable processors, not the machine's: a process confined to a
// few (taskset, a job object, a container) gains nothing from more threads than
// it can run.
constexpr unsigned MOST_DECODER_THREADS = 8;

std::string decoder_threads() {
    unsigned processors = platform::usable_processors();
    if (processors == 0) {
        processors = std::thread::hardware_concurrency();
    }
    // 0 (the processors unknown) leaves the count to libmpv.
    return std::to_string(processors == 0 ? 0 : std::min(processors + 1, MOST_DECODER_THREADS));
}

// Options beyond the table: a libmpv that lacks one (built without Lua or zimg)
// plays as well, by its defaults.
bool is_optional(const std::string& name) {
    const auto named = [&name](const auto& option) {
        return name == option[0];
    };
    return std::any_of(std::begin(PICTURE_OPTIONS), std::end(PICTURE_OPTIONS), named) ||
           std::any_of(std::begin(LEAN_OPTIONS), std::end(LEAN_OPTIONS), named);
}

// The options of a setup: the window's table, changed or completed for a
// headless player.
std::vector<std::pair<std::string, std::string>> options_for(const PlayerSetup& setup) {
    std::vector<std::pair<std::string, std::string>> options;
    for (const auto& [name, value] : OPTIONS) {
        options.emplace_back(name, value);
    }
    for (const auto& [name, value] : PICTURE_OPTIONS) {
        options.emplace_back(name, value);
    }
    for (const auto& [name, value] : LEAN_OPTIONS) {
        options.emplace_back(name, value);
    }
    options.emplace_back("vd-lavc-threads", decoder_threads());
    const auto set = [&options](const std::string& name, const std::string& value) {
        const auto found =
            std::find_if(options.begin(), options.end(),
                         [&name](const auto& option) { return option.first == name; });
        if (found != options.end()) {
            found->second = value;
        } else {
            options.emplace_back(name, value);
        }
    };
    if (!setup.video) {
        set("vo", "null");
        set("vid", "no");
    }
    if (setup.video && !setup.picture_output) {
        set("vo", "null");
        // A measurement sees every frame: none is dropped to keep up with the sound.
        set("framedrop", "no");
    }
    if (!setup.audio) {
        set("aid", "no");
    }
    if (!setup.audio_device) {
        // The sound is decoded and dropped, so that a file of sound alone still plays.
        set("ao", "null");
        if (setup.untimed) {
            set("ao-null-untimed", "yes");
            // Small buffers: the core decodes 50 ms of sound at a time, so that
            // a call that waits for it (closing the player mid-file) waits some
            // 6 ms, not the 30 to 90 ms of the default buffers.
            set("ao-null-buffer", "0.05");
            set("audio-buffer", "0.05");
        }
    }
    if (!setup.downmix_stereo) {
        // The filters see the decoder's own channels.
        set("audio-channels", "auto");
    }
    if (!setup.subtitles) {
        set("sid", "no");
    }
    if (setup.untimed) {
        set("untimed", "yes");
        // It reads the file once, front to back, as fast as it decodes: a
        // cache would only read the whole file ahead into memory (up to 150 MiB),
        // which the process keeps after the player is closed.
        set("cache", "no");
    }
    if (!setup.paused) {
        set("pause", "no");
    }
    if (!setup.keep_open) {
        set("keep-open", "no");
    }
    return options;
}

} // namespace

// The text of a number from libmpv, read by the journal's own rules for decimals.
std::optional<double> parse_number(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return parse_decimal(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

struct Player::Impl {
    platform::Library lib;
    mpv_handle* handle = nullptr;
    mpv_render_context* render_context = nullptr;
    bool meter_filter = false;

    // The conversion's thread count, chosen from the frame's shape as libmpv last
    // announced it (the texts of SHAPE_PROPERTIES, absent while unavailable).
    bool automatic_conversion = true;
    std::array<std::optional<std::string>, SHAPE_FIELDS> shape_texts;
    int applied_threads = 1; // as set at start-up

    decltype(&::mpv_create) mpv_create = nullptr;
    decltype(&::mpv_initialize) mpv_initialize = nullptr;
    decltype(&::mpv_terminate_destroy) mpv_terminate_destroy = nullptr;
    decltype(&::mpv_set_option_string) mpv_set_option_string = nullptr;
    decltype(&::mpv_set_property_string) mpv_set_property_string = nullptr;
    decltype(&::mpv_get_property_string) mpv_get_property_string = nullptr;
    decltype(&::mpv_command) mpv_command = nullptr;
    decltype(&::mpv_error_string) mpv_error_string = nullptr;
    decltype(&::mpv_free) mpv_free = nullptr;
    decltype(&::mpv_wait_event) mpv_wait_event = nullptr;
    decltype(&::mpv_observe_property) mpv_observe_property = nullptr;
    decltype(&::mpv_set_property_async) mpv_set_property_async = nullptr;
    decltype(&::mpv_render_context_create) mpv_render_context_create = nullptr;
    decltype(&::mpv_render_context_update) mpv_render_context_update = nullptr;
    decltype(&::mpv_render_context_render) mpv_render_context_render = nullptr;
    decltype(&::mpv_render_context_free) mpv_render_context_free = nullptr;

    template <typename Function> void resolve(Function& slot, const char* name) {
        const platform::Library::Function function = lib.resolve(name);
        if (function == nullptr) {
            throw PlayerError(
                QStringLiteral("La fonction %1 est absente de %2.")
                    .arg(QString::fromLatin1(name), QString::fromStdString(lib.file_name())));
        }
        slot = reinterpret_cast<Function>(function);
    }

    void resolve_all() {
        resolve(mpv_create, "mpv_create");
        resolve(mpv_initialize, "mpv_initialize");
        resolve(mpv_terminate_destroy, "mpv_terminate_destroy");
        resolve(mpv_set_option_string, "mpv_set_option_string");
        resolve(mpv_set_property_string, "mpv_set_property_string");
        resolve(mpv_get_property_string, "mpv_get_property_string");
        resolve(mpv_command, "mpv_command");
        resolve(mpv_error_string, "mpv_error_string");
        resolve(mpv_free, "mpv_free");
        resolve(mpv_wait_event, "mpv_wait_event");
        resolve(mpv_observe_property, "mpv_observe_property");
        resolve(mpv_set_property_async, "mpv_set_property_async");
        resolve(mpv_render_context_create, "mpv_render_context_create");
        resolve(mpv_render_context_update, "mpv_render_context_update");
        resolve(mpv_render_context_render, "mpv_render_context_render");
        resolve(mpv_render_context_free, "mpv_render_context_free");
    }
};

platform::Library load_library() {
    try {
        return platform::load_library(platform::libmpv_search());
    } catch (const platform::LibraryError& error) {
        throw PlayerError(QString::fromUtf8(error.what()));
    }
}

Player::Player(const PlayerSetup& setup) : impl_(std::make_unique<Impl>()) {
    impl_->lib = load_library();
    impl_->resolve_all();
    impl_->render_context = nullptr;
    impl_->handle = impl_->mpv_create();
    if (impl_->handle == nullptr) {
        throw PlayerError(QStringLiteral("Impossible de créer le lecteur mpv."));
    }
    try {
        for (const auto& [name, value] : options_for(setup)) {
            const int code =
                impl_->mpv_set_option_string(impl_->handle, name.c_str(), value.c_str());
            if (code == MPV_ERROR_OPTION_NOT_FOUND && is_optional(name)) {
                continue;
            }
            check(code, QString::fromStdString(name));
        }
        check(impl_->mpv_initialize(impl_->handle), QStringLiteral("Initialisation"));
        if (setup.video && setup.picture_output) {
            char api_type[] = MPV_RENDER_API_TYPE_SW;
            RenderParameter parameters[] = {
                {MPV_RENDER_PARAM_API_TYPE, api_type},
                {MPV_RENDER_PARAM_INVALID, nullptr},
            };
            mpv_render_context* context = nullptr;
            const int created =
                impl_->mpv_render_context_create(&context, impl_->handle, parameters);
            if (created >= 0) {
                impl_->render_context = context;
            }
            check(created, QStringLiteral("Rendu vidéo"));
            for (std::size_t field = 0; field < SHAPE_FIELDS; ++field) {
                // Without an observation the shape stays unknown: one thread
                // converts every frame, in the same way as with more.
                impl_->mpv_observe_property(impl_->handle, SHAPE_REPLY + field,
                                            SHAPE_PROPERTIES[field], MPV_FORMAT_STRING);
            }
        }
        if (setup.peak_probe) {
            impl_->meter_filter = true;
            try {
                command({QStringLiteral("af"), QStringLiteral("add"),
                         QString::fromLatin1(METER_FILTER)});
            } catch (const PlayerError&) {
                // Playback works without the peak meter.
                impl_->meter_filter = false;
            }
        }
    } catch (...) {
        close();
        throw;
    }
}

Player::~Player() {
    close();
}

QString Player::error_text(int code) const {
    return QString::fromUtf8(impl_->mpv_error_string(code));
}

void Player::check(int code, const QString& context) const {
    if (code < 0) {
        throw PlayerError(context + QStringLiteral(" · ") + error_text(code));
    }
}

void Player::command(const QStringList& parts) {
    std::vector<QByteArray> texts;
    texts.reserve(static_cast<std::size_t>(parts.size()));
    for (const QString& part : parts) {
        texts.push_back(part.toUtf8());
    }
    std::vector<const char*> arguments;
    arguments.reserve(texts.size() + 1);
    for (const QByteArray& text : texts) {
        arguments.push_back(text.constData());
    }
    arguments.push_back(nullptr);
    check(impl_->mpv_command(impl_->handle, arguments.data()), parts.value(0));
}

void Player::set(const QString& name, const QString& value) {
    check(impl_->mpv_set_property_string(impl_->handle, name.toUtf8().constData(),
                                         value.toUtf8().constData()),
          name);
}

std::optional<QString> Player::get(const QString& name) {
    char* raw = impl_->mpv_get_property_string(impl_->handle, name.toUtf8().constData());
    if (raw == nullptr) {
        return std::nullopt;
    }
    // Released in every case once decoded.
    const std::unique_ptr<char, decltype(impl_->mpv_free)> text(raw, impl_->mpv_free);
    return QString::fromUtf8(text.get());
}

std::optional<double> Player::number(const QString& name, std::optional<double> default_value) {
    const std::optional<QString> text = get(name);
    if (!text) {
        return default_value;
    }
    const std::optional<double> value = parse_number(*text);
    if (!value || !std::isfinite(*value)) {
        return default_value;
    }
    return value;
}

std::optional<PlayerEvent> Player::wait_event(double timeout) {
    for (;;) {
        const MpvEvent* event = impl_->mpv_wait_event(impl_->handle, timeout);
        if (event == nullptr || event->event_id == MPV_EVENT_NONE) {
            return std::nullopt;
        }
        if (event->event_id == MPV_EVENT_PROPERTY_CHANGE && event->reply_userdata >= SHAPE_REPLY &&
            event->reply_userdata < SHAPE_REPLY + SHAPE_FIELDS && event->data != nullptr) {
            // The player's own observation: kept here, never handed out.
            const auto* change = static_cast<const mpv_event_property*>(event->data);
            std::optional<std::string>& text =
                impl_->shape_texts[event->reply_userdata - SHAPE_REPLY];
            text.reset();
            if (change->format == MPV_FORMAT_STRING && change->data != nullptr) {
                const char* value = *static_cast<char* const*>(change->data);
                if (value != nullptr) {
                    text = value;
                }
            }
            if (impl_->automatic_conversion) {
                // Sent before the new frames come.
                choose_conversion();
            }
            timeout = 0; // what came next, if anything, without waiting again
            continue;
        }
        if (event->event_id == MPV_EVENT_SET_PROPERTY_REPLY &&
            event->reply_userdata == CONVERSION_REPLY) {
            timeout = 0; // a libmpv without the option converts by its defaults
            continue;
        }
        PlayerEvent copy;
        copy.id = static_cast<int>(event->event_id);
        if (copy.id == PROPERTY_CHANGE && event->reply_userdata == OBSERVED_REPLY &&
            event->data != nullptr) {
            const auto* change = static_cast<const mpv_event_property*>(event->data);
            copy.property = QString::fromUtf8(change->name);
            if (change->format == MPV_FORMAT_STRING && change->data != nullptr) {
                const char* value = *static_cast<char* const*>(change->data);
                if (value != nullptr) {
                    copy.text = QString::fromUtf8(value);
                }
            }
        }
        if (copy.id == END_FILE && event->data != nullptr) {
            // libmpv reuses this memory at the next call.
            const auto* end = static_cast<const EndFile*>(event->data);
            copy.details = std::pair{static_cast<int>(end->reason), end->error};
        }
        return copy;
    }
}

void Player::observe(const QString& name) {
    check(impl_->mpv_observe_property(impl_->handle, OBSERVED_REPLY, name.toUtf8().constData(),
                                      MPV_FORMAT_STRING),
          name);
}

void Player::events(const std::function<void(const PlayerEvent&)>& handle) {
    while (const std::optional<PlayerEvent> event = wait_event(0)) {
        handle(*event);
    }
}

Levels parse_levels(const QString& json) {
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    if (!document.isObject()) {
        return {};
    }
    const QJsonObject object = document.object();
    const auto peak = [&object](const char* key) -> std::optional<double> {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isString()) {
            return std::nullopt;
        }
        const std::optional<double> number = parse_number(value.toString());
        if (!number || std::isnan(*number)) {
            return std::nullopt;
        }
        return number; // minus infinity, a silent block, passes
    };
    return {peak(LEFT_PEAK), peak(RIGHT_PEAK)};
}

Levels Player::levels() {
    if (!impl_->meter_filter) {
        return {};
    }
    const std::optional<QString> text = get(QString::fromLatin1(METER_PROPERTY));
    if (!text) {
        return {};
    }
    return parse_levels(*text);
}

bool Player::frame_available() {
    if (impl_->render_context == nullptr) {
        return false;
    }
    return (impl_->mpv_render_context_update(impl_->render_context) & MPV_RENDER_UPDATE_FRAME) != 0;
}

void Player::set_automatic_conversion(bool on) {
    impl_->automatic_conversion = on;
    if (on) {
        choose_conversion();
    }
}

std::optional<FrameShape> Player::frame_shape() const {
    const auto& texts = impl_->shape_texts;
    const auto whole = [&texts](std::size_t field) -> std::optional<int> {
        if (!texts[field]) {
            return std::nullopt;
        }
        const std::optional<double> value = parse_decimal(*texts[field]);
        if (!value || !(*value >= 0 && *value <= 1e6)) {
            return std::nullopt;
        }
        return static_cast<int>(*value);
    };
    const std::optional<int> width = whole(SHAPE_WIDTH);
    const std::optional<int> height = whole(SHAPE_HEIGHT);
    if (!width || !height) {
        return std::nullopt;
    }
    std::optional<double> rate =
        texts[SHAPE_RATE] ? parse_decimal(*texts[SHAPE_RATE]) : std::nullopt;
    if (!rate || !(*rate > 0 && *rate <= 1000)) {
        rate = 0; // unknown
    }
    return FrameShape{*width, *height, *rate};
}

void Player::choose_conversion() {
    const int threads = conversion_threads(frame_shape());
    if (threads == impl_->applied_threads) {
        return;
    }
    QByteArray text = QByteArray::number(threads);
    char* data = text.data();
    impl_->mpv_set_property_async(impl_->handle, CONVERSION_REPLY, "zimg-threads",
                                  MPV_FORMAT_STRING, &data);
    impl_->applied_threads = threads;
}

void Player::render(int width, int height, std::size_t stride, void* pixels) {
    if (impl_->render_context == nullptr) {
        throw PlayerError(QStringLiteral("Image · ce lecteur ne décode pas la vidéo."));
    }
    int size[2] = {width, height};
    char format[] = "bgr0";
    std::size_t line = stride;
    int block = 0;
    RenderParameter parameters[] = {
        {MPV_RENDER_PARAM_SW_SIZE, size},
        {MPV_RENDER_PARAM_SW_FORMAT, format},
        {MPV_RENDER_PARAM_SW_STRIDE, &line},
        {MPV_RENDER_PARAM_SW_POINTER, pixels},
        {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    check(impl_->mpv_render_context_render(impl_->render_context, parameters),
          QStringLiteral("Image"));
}

void Player::close() {
    if (!impl_) {
        return;
    }
    // The render context goes before the handle, as libmpv requires.
    if (impl_->render_context != nullptr) {
        impl_->mpv_render_context_free(impl_->render_context);
        impl_->render_context = nullptr;
    }
    if (impl_->handle != nullptr) {
        impl_->mpv_terminate_destroy(impl_->handle);
        impl_->handle = nullptr;
    }
}

} // namespace ormel
