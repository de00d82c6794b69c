// A fake libmpv: the functions the player resolves, driven by a script
// and recording every call. See fake_mpv_control.h for its use.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mpv/client.h>
#include <mpv/render.h>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

struct mpv_handle {
    int unused = 0;
};

struct mpv_render_context {
    int unused = 0;
};

namespace {

struct Event {
    int id = 0;
    bool details = false;
    int reason = 0;
    int error = 0;
    // A property change: the observed name, its reply number and new text
    // (absent: the property became unavailable).
    std::string property;
    std::uint64_t reply = 0;
    std::optional<std::string> value;
};

struct State {
    std::recursive_mutex mutex;
    std::map<std::string, std::string> properties;
    std::map<std::string, int> refusals;
    std::vector<std::pair<std::string, std::string>> triggers;
    std::map<int, std::string> error_texts;
    std::deque<Event> events;
    std::uint64_t pending_update = 0;
    std::uint32_t colour = 0x336699;
    std::string log;
    std::map<std::string, int> counts;
    std::set<void*> live_texts;
    std::set<const void*> handles;
    // Handles in the order they were made: the script's events go to the
    // first live one; a command's triggered events go to the handle that sent
    // it (a second player, such as a loudness measurement, gets its own).
    std::vector<const void*> creation;
    const void* trigger_handle = nullptr;
    std::map<const void*, std::deque<Event>> own_events;
    std::set<const void*> contexts;
    std::map<const void*, const void*> context_owner; // render context → its handle
    std::string log_snapshot;
    std::string log_file;
    std::map<std::string, std::uint64_t> observed; // property → reply number
    mpv_event current_event{};
    mpv_event_end_file current_end{};
    mpv_event_property current_property{};
    std::string current_property_name;
    std::string current_property_text;
    char* current_property_value = nullptr;
};

State& state() {
    static State instance;
    return instance;
}

const void* first_live_handle() {
    for (const void* handle : state().creation) {
        if (state().handles.count(handle) != 0) {
            return handle;
        }
    }
    return nullptr;
}

std::deque<Event>& queue_for(const void* handle) {
    State& s = state();
    if (handle == nullptr || handle == first_live_handle()) {
        return s.events;
    }
    return s.own_events[handle];
}

using Lock = std::lock_guard<std::recursive_mutex>;

void record(const std::string& line) {
    State& s = state();
    s.counts[line.substr(0, line.find('\t'))] += 1;
    s.log += line;
    s.log += '\n';
    if (!s.log_file.empty()) {
        if (std::FILE* file = std::fopen(s.log_file.c_str(), "ab")) {
            std::fputs(line.c_str(), file);
            std::fputc('\n', file);
            std::fclose(file);
        }
    }
}

void misuse(const char* function) {
    record(std::string("misuse\t") + function);
}

bool live_handle(const mpv_handle* handle, const char* function) {
    if (state().handles.count(handle) == 0) {
        misuse(function);
        return false;
    }
    return true;
}

bool live_context(const mpv_render_context* context, const char* function) {
    if (state().contexts.count(context) == 0) {
        misuse(function);
        return false;
    }
    return true;
}

// Code of a refusal, or 0 when the call goes through.
int refusal(const std::string& what) {
    const auto found = state().refusals.find(what);
    return found == state().refusals.end() ? 0 : found->second;
}

const char* libmpv_text(int code) {
    switch (code) {
    case MPV_ERROR_SUCCESS:
        return "success";
    case MPV_ERROR_EVENT_QUEUE_FULL:
        return "event queue full";
    case MPV_ERROR_NOMEM:
        return "memory allocation failed";
    case MPV_ERROR_UNINITIALIZED:
        return "core not uninitialized";
    case MPV_ERROR_INVALID_PARAMETER:
        return "invalid parameter";
    case MPV_ERROR_OPTION_NOT_FOUND:
        return "option not found";
    case MPV_ERROR_OPTION_FORMAT:
        return "unsupported format for accessing option";
    case MPV_ERROR_OPTION_ERROR:
        return "error setting option";
    case MPV_ERROR_PROPERTY_NOT_FOUND:
        return "property not found";
    case MPV_ERROR_PROPERTY_FORMAT:
        return "unsupported format for accessing property";
    case MPV_ERROR_PROPERTY_UNAVAILABLE:
        return "property unavailable";
    case MPV_ERROR_PROPERTY_ERROR:
        return "error accessing property";
    case MPV_ERROR_COMMAND:
        return "error running command";
    case MPV_ERROR_LOADING_FAILED:
        return "loading failed";
    case MPV_ERROR_AO_INIT_FAILED:
        return "audio output initialization failed";
    case MPV_ERROR_VO_INIT_FAILED:
        return "video output initialization failed";
    case MPV_ERROR_NOTHING_TO_PLAY:
        return "no audio or video data played";
    case MPV_ERROR_UNKNOWN_FORMAT:
        return "unrecognized file format";
    case MPV_ERROR_UNSUPPORTED:
        return "not supported";
    case MPV_ERROR_NOT_IMPLEMENTED:
        return "operation not implemented";
    case MPV_ERROR_GENERIC:
        return "something happened";
    default:
        return "unknown error";
    }
}

// --- the script --------------------------------------------------------------

std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        if (next == 'n') {
            out += '\n';
        } else if (next == 't') {
            out += '\t';
        } else if (next == 'x' && i + 2 < text.size()) {
            out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += next;
        }
    }
    return out;
}

// Splits off the first word of `rest`; `rest` keeps what follows one space.
std::string word(std::string& rest) {
    const std::size_t end = rest.find(' ');
    std::string first = rest.substr(0, end);
    rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
    return first;
}

bool integer(const std::string& text, long long& value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 0);
    return end != nullptr && *end == '\0';
}

bool apply(const std::string& line) {
    State& s = state();
    std::string rest = line;
    const std::string directive = word(rest);
    long long a = 0;
    long long b = 0;
    if (directive == "property") {
        const std::string name = word(rest);
        if (name.empty()) {
            return false;
        }
        s.properties[name] = unescape(rest);
    } else if (directive == "unset") {
        s.properties.erase(rest);
    } else if (directive == "refuse") {
        const std::string what = word(rest);
        if (what.empty()) {
            return false;
        }
        if (rest.empty()) {
            a = MPV_ERROR_GENERIC;
        } else if (!integer(rest, a) || a >= 0) {
            return false;
        }
        s.refusals[what] = static_cast<int>(a);
    } else if (directive == "allow") {
        s.refusals.erase(rest);
    } else if (directive == "event") {
        if (!integer(rest, a)) {
            return false;
        }
        Event event;
        event.id = static_cast<int>(a);
        queue_for(s.trigger_handle).push_back(event);
    } else if (directive == "change") {
        // change NAME [TEXT]: an observed property's new text; without one it became unavailable
        const std::string name = word(rest);
        const auto observed = s.observed.find(name);
        if (name.empty() || observed == s.observed.end()) {
            return false;
        }
        Event event;
        event.id = MPV_EVENT_PROPERTY_CHANGE;
        event.property = name;
        event.reply = observed->second;
        if (!rest.empty()) {
            event.value = unescape(rest);
        }
        queue_for(s.trigger_handle).push_back(event);
    } else if (directive == "end-file") {
        const std::string reason = word(rest);
        if (!integer(reason, a) || !integer(rest, b)) {
            return false;
        }
        Event event;
        event.id = MPV_EVENT_END_FILE;
        event.details = true;
        event.reason = static_cast<int>(a);
        event.error = static_cast<int>(b);
        queue_for(s.trigger_handle).push_back(event);
    } else if (directive == "frame") {
        s.pending_update |= MPV_RENDER_UPDATE_FRAME;
    } else if (directive == "update") {
        if (!integer(rest, a)) {
            return false;
        }
        s.pending_update |= static_cast<std::uint64_t>(a);
    } else if (directive == "error-text") {
        const std::string code = word(rest);
        if (!integer(code, a)) {
            return false;
        }
        s.error_texts[static_cast<int>(a)] = unescape(rest);
    } else if (directive == "colour") {
        if (!integer(rest, a)) {
            return false;
        }
        s.colour = static_cast<std::uint32_t>(a);
    } else if (directive == "on") {
        const std::string what = word(rest);
        if (what.rfind("command:", 0) != 0 && what.rfind("set:", 0) != 0) {
            return false;
        }
        if (rest.empty()) {
            return false;
        }
        s.triggers.emplace_back(what, rest);
    } else {
        return false;
    }
    return true;
}

int apply_script(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
            line.pop_back();
        }
        const std::size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos || line[start] == '#') {
            continue;
        }
        if (!apply(line.substr(start))) {
            return number;
        }
    }
    return 0;
}

void run_triggers(const std::string& what) {
    // Copied: a trigger may add triggers.
    const auto triggers = state().triggers;
    for (const auto& [key, directive] : triggers) {
        if (key == what) {
            apply(directive);
        }
    }
}

void reset_state() {
    State& s = state();
    s.properties.clear();
    s.refusals.clear();
    s.triggers.clear();
    s.error_texts.clear();
    s.events.clear();
    s.own_events.clear();
    s.pending_update = 0;
    s.colour = 0x336699;
    s.log.clear();
    s.counts.clear();
    s.observed.clear();
}

__attribute__((constructor)) void read_environment() {
    State& s = state();
    const Lock lock(s.mutex);
    if (const char* log = std::getenv("ORMEL_FAKE_MPV_LOG"); log != nullptr && *log != '\0') {
        s.log_file = log;
    }
    if (const char* path = std::getenv("ORMEL_FAKE_MPV_SCRIPT"); path != nullptr && *path != '\0') {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        const int bad = file ? apply_script(text.str()) : -1;
        if (bad != 0) {
            std::fprintf(stderr, "fake libmpv: cannot use script %s (line %d)\n", path, bad);
            std::abort();
        }
    }
}

} // namespace

// --- control, for the tests ----------------------------------------------------

extern "C" {

MPV_EXPORT int ormel_fake_script(const char* text) {
    const Lock lock(state().mutex);
    return apply_script(text != nullptr ? text : "");
}

MPV_EXPORT void ormel_fake_reset(void) {
    const Lock lock(state().mutex);
    reset_state();
}

MPV_EXPORT void ormel_fake_clear_log(void) {
    const Lock lock(state().mutex);
    state().log.clear();
    state().counts.clear();
}

MPV_EXPORT const char* ormel_fake_log(void) {
    const Lock lock(state().mutex);
    state().log_snapshot = state().log;
    return state().log_snapshot.c_str();
}

MPV_EXPORT int ormel_fake_count(const char* name) {
    const Lock lock(state().mutex);
    const auto found = state().counts.find(name != nullptr ? name : "");
    return found == state().counts.end() ? 0 : found->second;
}

MPV_EXPORT int ormel_fake_live_texts(void) {
    const Lock lock(state().mutex);
    return static_cast<int>(state().live_texts.size());
}

// --- libmpv ----------------------------------------------------------------------

MPV_EXPORT mpv_handle* mpv_create(void) {
    const Lock lock(state().mutex);
    record("mpv_create");
    if (state().refusals.count("create") != 0) {
        return nullptr;
    }
    auto* handle = new mpv_handle;
    state().handles.insert(handle);
    state().creation.push_back(handle);
    return handle;
}

MPV_EXPORT int mpv_initialize(mpv_handle* ctx) {
    const Lock lock(state().mutex);
    record("mpv_initialize");
    if (!live_handle(ctx, "mpv_initialize")) {
        return MPV_ERROR_UNINITIALIZED;
    }
    return refusal("initialize");
}

MPV_EXPORT void mpv_terminate_destroy(mpv_handle* ctx) {
    const Lock lock(state().mutex);
    record("mpv_terminate_destroy");
    if (live_handle(ctx, "mpv_terminate_destroy")) {
        const bool owns_context =
            std::any_of(state().context_owner.begin(), state().context_owner.end(),
                        [ctx](const auto& entry) { return entry.second == ctx; });
        if (owns_context) {
            misuse("mpv_terminate_destroy before mpv_render_context_free");
        }
        state().handles.erase(ctx);
        std::erase(state().creation, static_cast<const void*>(ctx));
        state().own_events.erase(ctx);
        delete ctx;
    }
}

MPV_EXPORT int mpv_set_option_string(mpv_handle* ctx, const char* name, const char* data) {
    const Lock lock(state().mutex);
    record(std::string("mpv_set_option_string\t") + name + "\t" + data);
    if (!live_handle(ctx, "mpv_set_option_string")) {
        return MPV_ERROR_UNINITIALIZED;
    }
    return refusal(std::string("option:") + name);
}

MPV_EXPORT int mpv_set_property_string(mpv_handle* ctx, const char* name, const char* data) {
    const Lock lock(state().mutex);
    record(std::string("mpv_set_property_string\t") + name + "\t" + data);
    if (!live_handle(ctx, "mpv_set_property_string")) {
        return MPV_ERROR_UNINITIALIZED;
    }
    if (const int code = refusal(std::string("set:") + name); code < 0) {
        return code;
    }
    state().properties[name] = data;
    state().trigger_handle = ctx;
    run_triggers(std::string("set:") + name);
    state().trigger_handle = nullptr;
    return 0;
}

MPV_EXPORT int mpv_set_property_async(mpv_handle* ctx, uint64_t /*reply_userdata*/,
                                      const char* name, mpv_format format, void* data) {
    const Lock lock(state().mutex);
    if (format != MPV_FORMAT_STRING) {
        record(std::string("misuse\tmpv_set_property_async of another format than text\t") + name);
        return MPV_ERROR_PROPERTY_FORMAT;
    }
    const char* text = *static_cast<char**>(data);
    record(std::string("mpv_set_property_async\t") + name + "\t" + text);
    if (!live_handle(ctx, "mpv_set_property_async")) {
        return MPV_ERROR_UNINITIALIZED;
    }
    state().properties[name] = text;
    return 0;
}

MPV_EXPORT char* mpv_get_property_string(mpv_handle* ctx, const char* name) {
    const Lock lock(state().mutex);
    record(std::string("mpv_get_property_string\t") + name);
    if (!live_handle(ctx, "mpv_get_property_string")) {
        return nullptr;
    }
    const auto found = state().properties.find(name);
    if (found == state().properties.end()) {
        return nullptr;
    }
    char* text = static_cast<char*>(std::malloc(found->second.size() + 1));
    std::memcpy(text, found->second.c_str(), found->second.size() + 1);
    state().live_texts.insert(text);
    return text;
}

MPV_EXPORT int mpv_command(mpv_handle* ctx, const char** args) {
    const Lock lock(state().mutex);
    std::string line = "mpv_command";
    for (const char** arg = args; arg != nullptr && *arg != nullptr; ++arg) {
        line += '\t';
        line += *arg;
    }
    record(line);
    if (!live_handle(ctx, "mpv_command")) {
        return MPV_ERROR_UNINITIALIZED;
    }
    if (args == nullptr || args[0] == nullptr) {
        return MPV_ERROR_INVALID_PARAMETER;
    }
    const std::string what = std::string("command:") + args[0];
    if (const int code = refusal(what); code < 0) {
        return code;
    }
    state().trigger_handle = ctx;
    run_triggers(what);
    state().trigger_handle = nullptr;
    return 0;
}

MPV_EXPORT const char* mpv_error_string(int error) {
    const Lock lock(state().mutex);
    record("mpv_error_string\t" + std::to_string(error));
    const auto found = state().error_texts.find(error);
    return found != state().error_texts.end() ? found->second.c_str() : libmpv_text(error);
}

MPV_EXPORT void mpv_free(void* data) {
    const Lock lock(state().mutex);
    record("mpv_free");
    if (data == nullptr) {
        return;
    }
    if (state().live_texts.erase(data) == 0) {
        misuse("mpv_free");
        return;
    }
    std::free(data);
}

MPV_EXPORT int mpv_observe_property(mpv_handle* ctx, uint64_t reply_userdata, const char* name,
                                    mpv_format format) {
    const Lock lock(state().mutex);
    record(std::string("mpv_observe_property\t") + name + "\t" + std::to_string(format));
    if (!live_handle(ctx, "mpv_observe_property")) {
        return MPV_ERROR_UNINITIALIZED;
    }
    state().observed[name] = reply_userdata;
    return 0;
}

MPV_EXPORT mpv_event* mpv_wait_event(mpv_handle* ctx, double timeout) {
    const Lock lock(state().mutex);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", timeout);
    record(std::string("mpv_wait_event\t") + seconds);
    State& s = state();
    s.current_event = mpv_event{};
    std::deque<Event>& queue = queue_for(ctx);
    if (live_handle(ctx, "mpv_wait_event") && !queue.empty()) {
        const Event event = queue.front();
        queue.pop_front();
        s.current_event.event_id = static_cast<mpv_event_id>(event.id);
        if (event.id == MPV_EVENT_PROPERTY_CHANGE) {
            s.current_property_name = event.property;
            s.current_property = mpv_event_property{};
            s.current_property.name = s.current_property_name.c_str();
            s.current_event.reply_userdata = event.reply;
            if (event.value) {
                s.current_property_text = *event.value;
                s.current_property_value = s.current_property_text.data();
                s.current_property.format = MPV_FORMAT_STRING;
                s.current_property.data = &s.current_property_value;
            }
            s.current_event.data = &s.current_property;
        }
        if (event.details) {
            s.current_end = mpv_event_end_file{};
            s.current_end.reason = static_cast<mpv_end_file_reason>(event.reason);
            s.current_end.error = event.error;
            s.current_event.data = &s.current_end;
        }
    }
    return &s.current_event;
}

MPV_EXPORT int mpv_render_context_create(mpv_render_context** res, mpv_handle* mpv,
                                         mpv_render_param* params) {
    const Lock lock(state().mutex);
    std::string line = "mpv_render_context_create";
    for (const mpv_render_param* p = params; p != nullptr && p->type != 0; ++p) {
        line += '\t';
        if (p->type == MPV_RENDER_PARAM_API_TYPE) {
            line += static_cast<const char*>(p->data);
        } else {
            line += std::to_string(p->type);
        }
    }
    record(line);
    if (!live_handle(mpv, "mpv_render_context_create")) {
        return MPV_ERROR_UNINITIALIZED;
    }
    if (const int code = refusal("render-context"); code < 0) {
        return code;
    }
    *res = new mpv_render_context;
    state().contexts.insert(*res);
    state().context_owner[*res] = mpv;
    return 0;
}

MPV_EXPORT uint64_t mpv_render_context_update(mpv_render_context* ctx) {
    const Lock lock(state().mutex);
    record("mpv_render_context_update");
    live_context(ctx, "mpv_render_context_update");
    const std::uint64_t flags = state().pending_update;
    state().pending_update = 0;
    return flags;
}

MPV_EXPORT int mpv_render_context_render(mpv_render_context* ctx, mpv_render_param* params) {
    const Lock lock(state().mutex);
    std::string kinds;
    const int* size = nullptr;
    const char* format = "-";
    const std::size_t* stride = nullptr;
    unsigned char* pixels = nullptr;
    const int* block = nullptr;
    for (const mpv_render_param* p = params; p != nullptr && p->type != 0; ++p) {
        kinds += (kinds.empty() ? "" : ",") + std::to_string(p->type);
        switch (p->type) {
        case MPV_RENDER_PARAM_SW_SIZE:
            size = static_cast<const int*>(p->data);
            break;
        case MPV_RENDER_PARAM_SW_FORMAT:
            format = static_cast<const char*>(p->data);
            break;
        case MPV_RENDER_PARAM_SW_STRIDE:
            stride = static_cast<const std::size_t*>(p->data);
            break;
        case MPV_RENDER_PARAM_SW_POINTER:
            pixels = static_cast<unsigned char*>(p->data);
            break;
        case MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME:
            block = static_cast<const int*>(p->data);
            break;
        default:
            break;
        }
    }
    record("mpv_render_context_render\t" + kinds + "\t" +
           (size ? std::to_string(size[0]) + "\t" + std::to_string(size[1]) : "-\t-") + "\t" +
           (stride ? std::to_string(*stride) : "-") + "\t" + format + "\t" +
           (block ? std::to_string(*block) : "-"));
    if (!live_context(ctx, "mpv_render_context_render")) {
        return MPV_ERROR_UNINITIALIZED;
    }
    if (const int code = refusal("render"); code < 0) {
        return code;
    }
    if (size == nullptr || stride == nullptr || pixels == nullptr || size[0] <= 0 || size[1] <= 0 ||
        *stride < static_cast<std::size_t>(size[0]) * 4) {
        return MPV_ERROR_INVALID_PARAMETER;
    }
    // bgr0: blue, green, red, then a byte of no colour.
    const std::uint32_t colour = state().colour;
    const unsigned char pixel[4] = {static_cast<unsigned char>(colour & 0xff),
                                    static_cast<unsigned char>((colour >> 8) & 0xff),
                                    static_cast<unsigned char>((colour >> 16) & 0xff), 0};
    for (int y = 0; y < size[1]; ++y) {
        unsigned char* line = pixels + static_cast<std::size_t>(y) * *stride;
        for (int x = 0; x < size[0]; ++x) {
            std::memcpy(line + static_cast<std::size_t>(x) * 4, pixel, 4);
        }
    }
    return 0;
}

#ifndef ORMEL_FAKE_MPV_WITHOUT_RENDER_CONTEXT_FREE
MPV_EXPORT void mpv_render_context_free(mpv_render_context* ctx) {
    const Lock lock(state().mutex);
    record("mpv_render_context_free");
    if (live_context(ctx, "mpv_render_context_free")) {
        state().contexts.erase(ctx);
        state().context_owner.erase(ctx);
        delete ctx;
    }
}
#endif

} // extern "C"
