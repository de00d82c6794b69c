#include "engine/player.h"

#include "engine/conversion.h"
#include "journal/text.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <cmath>
#include <mpv/client.h>
#include <mpv/render.h>
#include <string>
#include <string_view>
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
static_assert(END_ERROR == MPV_END_FILE_REASON_ERROR);
static_assert(END_REDIRECT == MPV_END_FILE_REASON_REDIRECT);
static_assert(VIDEO_RECONFIG == MPV_EVENT_VIDEO_RECONFIG);

namespace {

constexpr const char* METER_FILTER =
    "@ormel:lavfi=[aformat=channel_layouts=stereo,asetnsamples=n=2048:p=0,"
    "astats=metadata=1:reset=1:measure_perchannel=Peak_level:measure_overall=none]";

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

// The options of a setup: the window's table, changed or completed for a
// headless player.
std::vector<std::pair<std::string, std::string>> options_for(const PlayerSetup& setup) {
    std::vector<std::pair<std::string, std::string>> options;
    for (const auto& [name, value] : OPTIONS) {
        options.emplace_back(name, value);
    }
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

    // The conversion of each render, chosen from the frame's shape, which is read
    // again after each new file and each change of the video's parameters.
    bool automatic_conversion = true;
    bool shape_stale = true;
    std::optional<FrameShape> shape;
    std::optional<Conversion> applied_conversion;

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
            check(impl_->mpv_set_option_string(impl_->handle, name.c_str(), value.c_str()),
                  QString::fromStdString(name));
        }
        check(impl_->mpv_initialize(impl_->handle), QStringLiteral("Initialisation"));
        if (setup.video) {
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
    if (parts.value(0) == QLatin1String("loadfile")) {
        impl_->shape_stale = true;
    }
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
    const MpvEvent* event = impl_->mpv_wait_event(impl_->handle, timeout);
    if (event == nullptr || event->event_id == MPV_EVENT_NONE) {
        return std::nullopt;
    }
    PlayerEvent copy;
    copy.id = static_cast<int>(event->event_id);
    if (copy.id == VIDEO_RECONFIG) {
        impl_->shape_stale = true;
    }
    if (copy.id == END_FILE && event->data != nullptr) {
        // libmpv reuses this memory at the next call.
        const auto* end = static_cast<const EndFile*>(event->data);
        copy.details = std::pair{static_cast<int>(end->reason), end->error};
    }
    return copy;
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
    impl_->applied_conversion.reset();
}

std::optional<FrameShape> Player::frame_shape() {
    const auto whole = [this](const char* name) -> std::optional<int> {
        const std::optional<double> value = number(QString::fromLatin1(name));
        if (!value || *value < 0 || *value > 1e6) {
            return std::nullopt;
        }
        return static_cast<int>(*value);
    };
    const std::optional<int> width = whole("video-out-params/w");
    const std::optional<int> height = whole("video-out-params/h");
    const std::optional<int> display_width = whole("video-out-params/dw");
    const std::optional<int> display_height = whole("video-out-params/dh");
    const std::optional<QString> format = get(QStringLiteral("video-out-params/pixelformat"));
    if (!width || !height || !display_width || !display_height || !format) {
        return std::nullopt;
    }
    return FrameShape{*width,          *height, *display_width,
                      *display_height, *format, whole("video-out-params/rotate").value_or(0)};
}

void Player::choose_conversion(int width, int height) {
    if (impl_->shape_stale) {
        impl_->shape = frame_shape();
        impl_->shape_stale = false;
    }
    const Conversion conversion = conversion_for(impl_->shape, QSize(width, height));
    if (impl_->applied_conversion == conversion) {
        return;
    }
    for (const auto& [name, value] : conversion_options(conversion)) {
        // A libmpv without one of these options still converts, by its defaults.
        impl_->mpv_set_property_string(impl_->handle, name.toUtf8().constData(),
                                       value.toUtf8().constData());
    }
    impl_->applied_conversion = conversion;
}

void Player::render(int width, int height, std::size_t stride, void* pixels) {
    if (impl_->render_context == nullptr) {
        throw PlayerError(QStringLiteral("Image · ce lecteur ne décode pas la vidéo."));
    }
    if (impl_->automatic_conversion) {
        choose_conversion(width, height);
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
