#pragma once

// The fake libmpv (target ormel_fake_mpv, a shared library exporting every
// libmpv function that the player resolves). The player loads it
// when ORMEL_MPV_DLL names it. Link a test with ormel_fake_mpv_control to get
// ORMEL_FAKE_MPV_PATH (the fake's file) and this helper; also
// ORMEL_FAKE_MPV_INCOMPLETE_PATH, a variant that lacks mpv_render_context_free.
// Each file has its own state: a copy of the fake under another name is another
// library to the loader.
//
// In the same process:
//     ormel::test::FakeMpv fake;          // loads the fake (the player's later
//     fake.reset();                       // load finds the same library)
//     fake.select();                      // ORMEL_MPV_DLL = the fake
//     fake.script("refuse command:seek -4\n"
//                 "on command:loadfile event 8\n"
//                 "on command:loadfile event 21\n"
//                 "property duration 17.000000");
//     ormel::Player player;
//     ...
//     fake.log("mpv_command\t")  // {"mpv_command\tloadfile\t/v.mxf\treplace", ...}
//
// From another process (the program run by a test): set ORMEL_MPV_DLL to the
// fake, ORMEL_FAKE_MPV_SCRIPT to a script file (applied when the library is
// loaded; a line it does not understand aborts the process with a message on
// standard error), and ORMEL_FAKE_MPV_LOG to a file to which every log line is
// appended as it happens (read it with FakeMpv::read_log).
//
// The log: one line per libmpv call, the function's name then its arguments,
// separated by tabs:
//     mpv_create
//     mpv_set_option_string <name> <value>
//     mpv_initialize
//     mpv_render_context_create <api type> [<kind of each further parameter>...]
//     mpv_command <arg>...
//     mpv_set_property_string <name> <value>
//     mpv_set_property_async <name> <value>   (text only; stored as a write is)
//     mpv_get_property_string <name>
//     mpv_observe_property <name> <format number>
//     mpv_free
//     mpv_error_string <code>
//     mpv_wait_event <timeout, %g>
//     mpv_render_context_update
//     mpv_render_context_render <kinds, comma-separated> <width> <height> <stride> <format>
//                               <block-for-target-time value>   ("-" for a missing one)
//     mpv_render_context_free
//     mpv_terminate_destroy
//     misuse <function>   a call with a handle or context that is not alive (after
//                         close, say), mpv_free of a text not handed out,
//                         mpv_terminate_destroy while a render context lives, or
//                         mpv_set_property_async of another format than text
// count(name) counts the lines whose first field is name ("misuse" included).
//
// The script: one directive a line; blank lines and lines starting with # are
// skipped. VALUE and TEXT run to the end of the line and understand \n, \t,
// \\ and \xHH (for bytes that are not UTF-8).
//     property NAME VALUE   mpv_get_property_string(NAME) gives VALUE (an
//                           empty VALUE gives ""); properties are otherwise absent
//     unset NAME            NAME is absent again
//     refuse WHAT [CODE]    the call fails with CODE (negative; default -20),
//                           until reset or "allow WHAT". WHAT is one of
//                           create (mpv_create gives null; CODE unused),
//                           option:NAME, initialize, render-context,
//                           command:FIRST-ARG, set:NAME, render
//     allow WHAT            the call goes through again
//     event ID              queues an event with no details (data null)
//     end-file REASON ERROR queues an END_FILE event with its details
//     change NAME [TEXT]    queues a property-change event for NAME, which must
//                           be observed (mpv_observe_property) already, with its
//                           reply number and TEXT as a text (MPV_FORMAT_STRING);
//                           without TEXT the property became unavailable (no data)
//     frame                 the next mpv_render_context_update reports a new frame
//     update FLAGS          ORs FLAGS into what the next update reports
//     error-text CODE TEXT  mpv_error_string(CODE) gives TEXT (otherwise
//                           libmpv's own English texts)
//     colour 0xRRGGBB       what render paints over width × height (bgr0)
//     on command:NAME DIRECTIVE
//     on set:NAME DIRECTIVE applies DIRECTIVE each time that command (by its
//                           first argument) or property write succeeds, e.g.
//                           "on command:loadfile end-file 4 -17"
// A successful mpv_set_property_string also stores the value, so that reading
// the property gives it back. Events leave the queue in the order queued;
// mpv_wait_event never waits. The script's events go to the first handle still
// alive; those of a trigger go to the handle whose call ran it, so that a second
// player (a loudness measurement, say) gets its own.
//
// reset() forgets everything (script, queued events, observations, log,
// counts), also what ORMEL_FAKE_MPV_SCRIPT gave; the log file stays.
// clear_log() clears the log and the counts only.

#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ormel::test {

class FakeMpv {
public:
#ifdef ORMEL_FAKE_MPV_PATH
    FakeMpv() : FakeMpv(ORMEL_FAKE_MPV_PATH) {}
#endif
    explicit FakeMpv(std::string path) : path_(std::move(path)) {
        // Stays loaded, as the player's own load of it does.
        handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            throw std::runtime_error("cannot load the fake libmpv: " + std::string(dlerror()));
        }
        bind(script_, "ormel_fake_script");
        bind(reset_, "ormel_fake_reset");
        bind(clear_log_, "ormel_fake_clear_log");
        bind(log_, "ormel_fake_log");
        bind(count_, "ormel_fake_count");
        bind(live_texts_, "ormel_fake_live_texts");
    }

    const std::string& path() const {
        return path_;
    }

    // Makes the player load this fake.
    void select() const {
        setenv("ORMEL_MPV_DLL", path_.c_str(), 1);
    }

    void reset() const {
        reset_();
    }
    void clear_log() const {
        clear_log_();
    }

    // Throws on the first line not understood (the lines before it are applied).
    void script(const std::string& text) const {
        if (const int bad = script_(text.c_str()); bad != 0) {
            throw std::invalid_argument("fake libmpv script, line " + std::to_string(bad));
        }
    }

    // Log lines starting with prefix, in order.
    std::vector<std::string> log(std::string_view prefix = {}) const {
        return lines(log_(), prefix);
    }

    int count(const std::string& name) const {
        return count_(name.c_str());
    }

    // Texts handed out by mpv_get_property_string and not yet released.
    int live_texts() const {
        return live_texts_();
    }

    static std::vector<std::string> read_log(const std::string& file,
                                             std::string_view prefix = {}) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return lines(text.str(), prefix);
    }

    static std::vector<std::string> fields(const std::string& line) {
        std::vector<std::string> out;
        std::size_t start = 0;
        for (;;) {
            const std::size_t tab = line.find('\t', start);
            out.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos) {
                return out;
            }
            start = tab + 1;
        }
    }

private:
    template <typename Function> void bind(Function& slot, const char* name) {
        void* symbol = dlsym(handle_, name);
        if (symbol == nullptr) {
            throw std::runtime_error(std::string("the fake libmpv lacks ") + name);
        }
        slot = reinterpret_cast<Function>(symbol);
    }

    static std::vector<std::string> lines(const std::string& text, std::string_view prefix) {
        std::vector<std::string> out;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            if (line.compare(0, prefix.size(), prefix) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }

    std::string path_;
    void* handle_ = nullptr;
    int (*script_)(const char*) = nullptr;
    void (*reset_)() = nullptr;
    void (*clear_log_)() = nullptr;
    const char* (*log_)() = nullptr;
    int (*count_)(const char*) = nullptr;
    int (*live_texts_)() = nullptr;
};

} // namespace ormel::test
