// Start-up to the first picture and resident memory while playing, of the real
// executable against mpv, both on the same private X server.
//
// Run, from the top of the repository (needs ffmpeg, mpv, Xvfb and xdotool;
// scripts/setup --bench):
//   scripts/build --target startup_bench && source scripts/test-env &&
//   build/bench/startup_bench [work folder] [rounds] [program]
// (program: another build of the executable to measure, default the one built
// beside this benchmark; rounds: 7 unless given).
// The 47 s (a delivery length) 1920 × 1080 29.97 H.264 clip with AAC stereo opens on one second of
// a single colour, so that its first picture can be recognised on the screen; it is generated with
// ffmpeg into the work folder (default: a folder beside this executable) and kept for the next run.
//
// Start-up: from the fork of `ormel clip` (QT_QPA_PLATFORM=xcb) and of
// `mpv --no-config --vo=x11 --pause clip` to the moment the clip's colour covers
// part of the screen, read from the server's own screen contents (XGetImage of a
// few rows of the root window every 2 ms). Also printed: when the program's
// window first showed anything, and the CPU the process had used by the first
// picture. The kinds alternate round by round after one unmeasured round each
// (the clip and the libraries then come from the page cache); each figure is a
// median.
//
// Memory: the program is started on the clip and played (Space sent to its
// window once the first picture shows), mpv plays it with --vo=x11; the
// colour leaving the screen proves that playback runs. VmRSS, PSS (from
// /proc/PID/smaps_rollup) and VmHWM are read after the same seconds of playback,
// with PSS and RSS by kind of mapping from /proc/PID/smaps. Audio goes to
// whatever sound server the environment names (the PulseAudio null sink of
// scripts/test-env).
//
// Both programs choose their decoder threads from the processors they may use:
// run it under taskset to measure a machine of that many cores.
//
// Targets: start-up at or below mpv's, RSS at or below mpv's.
#include "platform/system.h"
#include "tests/support/test_support.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int WIDTH = 1920;
constexpr int HEIGHT = 1080;
// The clip's first second: a colour that neither the theme nor a dark root has.
constexpr int LEAD_RED = 0xe0;
constexpr int LEAD_GREEN = 0x20;
constexpr int LEAD_BLUE = 0xa0;
constexpr int COLOUR_TOLERANCE = 40;
// Pixels of one sampled row that make a picture, not a stray mark.
constexpr int ROW_PIXELS = 200;
constexpr double PLAY_SECONDS = 10.0;

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A started process, ended (TERM, then KILL) when it goes out of scope.
class Process {
public:
    Process(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
        pid_ = fork();
        if (pid_ < 0) {
            throw std::runtime_error("fork");
        }
        if (pid_ == 0) {
            const int null = open("/dev/null", O_RDWR);
            for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
                dup2(null, stream);
            }
            for (const auto& assignment : env) {
                putenv(const_cast<char*>(assignment.c_str()));
            }
            ormel::test::exec_or_exit(argv);
        }
    }
    ~Process() { end(); }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }

    bool running() {
        if (pid_ <= 0) {
            return false;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        return true;
    }

    void end() {
        if (!running()) {
            return;
        }
        kill(pid_, SIGTERM);
        for (int i = 0; i < 300; ++i) {
            if (!running()) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// Runs argv (no shell), output thrown away; returns its exit status.
int run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    Process process(argv, env);
    int status = 0;
    while (waitpid(process.pid(), &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

fs::path make_clip(const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path clip = folder / "startup-1080p30-47s.mp4";
    if (fs::exists(clip)) {
        return clip;
    }
    const fs::path partial = folder / "startup-partial.mp4";
    std::printf("Generating %s ...\n", clip.c_str());
    std::fflush(stdout);
    char lead[64];
    std::snprintf(lead, sizeof lead, "color=c=0x%02x%02x%02x", LEAD_RED, LEAD_GREEN, LEAD_BLUE);
    const std::string video = std::string(lead) +
                              ":s=1920x1080:r=30000/1001:d=1[lead];"
                              "testsrc2=s=1920x1080:r=30000/1001:d=46[rest];"
                              "[lead][rest]concat=n=2:v=1:a=0,"
                              "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p[v]";
    const int status = run({"ffmpeg",
                            "-nostdin",
                            "-y",
                            "-loglevel",
                            "error",
                            "-filter_complex",
                            video,
                            "-f",
                            "lavfi",
                            "-i",
                            "sine=frequency=440:sample_rate=48000:duration=47",
                            "-map",
                            "[v]",
                            "-map",
                            "0:a",
                            "-ac",
                            "2",
                            "-c:v",
                            "libx264",
                            "-preset",
                            "veryfast",
                            "-crf",
                            "20",
                            "-colorspace",
                            "bt709",
                            "-color_primaries",
                            "bt709",
                            "-color_trc",
                            "bt709",
                            "-c:a",
                            "aac",
                            "-b:a",
                            "160k",
                            "-shortest",
                            partial.string()});
    if (status != 0) {
        throw std::runtime_error("ffmpeg failed to generate the clip");
    }
    fs::rename(partial, clip);
    return clip;
}

// What a look at the screen found.
struct Screen {
    bool drawn = false;   // something other than the black root
    bool picture = false; // the clip's first colour
};

// A private X server with a black root, and a connection to read its screen.
class XServer {
public:
    XServer() {
        int fds[2];
        if (pipe(fds) != 0) {
            throw std::runtime_error("pipe");
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-br",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(fds[0]);
        if (number.empty()) {
            throw std::runtime_error("Xvfb did not start");
        }
        name_ = ":" + number;
        display_ = XOpenDisplay(name_.c_str());
        if (display_ == nullptr) {
            throw std::runtime_error("cannot open the display " + name_);
        }
    }
    ~XServer() {
        XCloseDisplay(display_);
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& name() const { return name_; }

    Screen look() const {
        Screen screen;
        for (int row = 1; row < 8; ++row) {
            XImage* image = XGetImage(display_, DefaultRootWindow(display_), 0, HEIGHT * row / 8,
                                      WIDTH, 1, AllPlanes, ZPixmap);
            if (image == nullptr) {
                continue;
            }
            int lit = 0;
            int lead = 0;
            for (int x = 0; x < WIDTH; ++x) {
                const unsigned long pixel = XGetPixel(image, x, 0);
                const int red = static_cast<int>((pixel >> 16) & 0xff);
                const int green = static_cast<int>((pixel >> 8) & 0xff);
                const int blue = static_cast<int>(pixel & 0xff);
                lit += pixel != 0 ? 1 : 0;
                lead += std::abs(red - LEAD_RED) <= COLOUR_TOLERANCE &&
                                std::abs(green - LEAD_GREEN) <= COLOUR_TOLERANCE &&
                                std::abs(blue - LEAD_BLUE) <= COLOUR_TOLERANCE
                            ? 1
                            : 0;
            }
            XDestroyImage(image);
            screen.drawn = screen.drawn || lit >= ROW_PIXELS;
            screen.picture = screen.picture || lead >= ROW_PIXELS;
        }
        return screen;
    }

    // Waits until the screen is black again (the last window has gone).
    void wait_blank() const {
        const auto start = Clock::now();
        while (look().drawn && since(start) < 3) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

private:
    pid_t pid_ = -1;
    std::string name_;
    Display* display_ = nullptr;
};

// utime + stime of a process, in seconds.
double process_cpu(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto paren = text.rfind(')');
    if (paren == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(paren + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; fields >> field && index <= 15; ++index) {
        if (index >= 14) {
            ticks += std::stod(field);
        }
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Start {
    bool shown = false;
    double drawn = 0;   // s from the fork to anything on the screen
    double picture = 0; // s to the clip's first picture
    double cpu = 0;     // CPU s of the process by then
};

// Watches the screen until the clip's first picture shows or the process ends.
Start watch_start(const XServer& x, Process& process, Clock::time_point forked) {
    Start start;
    bool drawn = false;
    while (process.running() && since(forked) < 30) {
        const Screen screen = x.look();
        if (screen.drawn && !drawn) {
            drawn = true;
            start.drawn = since(forked);
        }
        if (screen.picture) {
            start.picture = since(forked);
            start.cpu = process_cpu(process.pid());
            start.shown = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return start;
}

struct Command {
    std::vector<std::string> argv;
    std::vector<std::string> env;
};

Start start_once(const XServer& x, const Command& command) {
    x.wait_blank();
    const auto forked = Clock::now();
    Process process(command.argv, command.env);
    return watch_start(x, process, forked);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// A /proc file of "Name:   value kB" lines, as kB by name.
std::map<std::string, long> kb_fields(const fs::path& file) {
    std::map<std::string, long> fields;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon != std::string::npos && line.find(" kB") != std::string::npos) {
            fields[line.substr(0, colon)] = std::atol(line.c_str() + colon + 1);
        }
    }
    return fields;
}

// The kind of a mapping, from its path in /proc/PID/smaps.
std::string mapping_kind(const std::string& path) {
    if (path.empty()) {
        return "anonymous (thread arenas, large blocks, thread stacks)";
    }
    if (path == "[heap]") {
        return "[heap] (main arena)";
    }
    if (path.rfind("/SYSV", 0) == 0) {
        return "SysV shared memory (MIT-SHM images)";
    }
    if (path.rfind("/memfd:", 0) == 0) {
        return "memfd " + path.substr(7);
    }
    if (path.front() == '[') {
        return path;
    }
    const std::string base = fs::path(path).filename().string();
    if (base.find(".so") != std::string::npos) {
        return "library " + base;
    }
    return "file " + path;
}

struct Usage {
    long rss_kb = 0;
    long pss_kb = 0;
    long hwm_kb = 0;
    long anon_kb = 0;
    long file_kb = 0;
    long shmem_kb = 0;
    std::map<std::string, std::pair<long, long>> by_kind; // kind -> (RSS, PSS) kB
};

Usage usage_of(pid_t pid) {
    const fs::path proc = "/proc/" + std::to_string(pid);
    Usage usage;
    const auto rollup = kb_fields(proc / "smaps_rollup");
    const auto status = kb_fields(proc / "status");
    const auto get = [](const std::map<std::string, long>& fields, const char* name) {
        const auto found = fields.find(name);
        return found == fields.end() ? 0L : found->second;
    };
    usage.rss_kb = get(status, "VmRSS");
    usage.hwm_kb = get(status, "VmHWM");
    usage.anon_kb = get(status, "RssAnon");
    usage.file_kb = get(status, "RssFile");
    usage.shmem_kb = get(status, "RssShmem");
    usage.pss_kb = get(rollup, "Pss");

    std::ifstream smaps(proc / "smaps");
    std::string line;
    std::string kind;
    while (std::getline(smaps, line)) {
        const std::string first = line.substr(0, line.find(' '));
        if (first.find('-') != std::string::npos && first.back() != ':') {
            // A mapping's header: address perms offset device inode [path].
            std::istringstream header(line);
            std::string address, perms, offset, device, inode, path;
            header >> address >> perms >> offset >> device >> inode;
            std::getline(header >> std::ws, path);
            kind = mapping_kind(path);
        } else if (line.rfind("Rss:", 0) == 0) {
            usage.by_kind[kind].first += std::atol(line.c_str() + 4);
        } else if (line.rfind("Pss:", 0) == 0) {
            usage.by_kind[kind].second += std::atol(line.c_str() + 4);
        }
    }
    return usage;
}

// The first visible window of a process, as xdotool finds it by _NET_WM_PID.
std::string window_of(const XServer& x, pid_t pid) {
    const std::string command = "DISPLAY=" + x.name() +
                                " timeout 10 xdotool search --sync --onlyvisible --pid " +
                                std::to_string(pid) + " 2>/dev/null";
    std::string window;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[64] = {};
        if (fgets(line, sizeof line, pipe) != nullptr) {
            window = std::to_string(std::atol(line));
        }
        pclose(pipe);
    }
    return window == "0" ? std::string() : window;
}

// Sends Space to the process's window, as a user starts playback: focus first
// (there is no window manager), then the key through the XTEST extension.
bool press_space(const XServer& x, pid_t pid) {
    const std::string window = window_of(x, pid);
    return !window.empty() && run({"xdotool", "windowfocus", "--sync", window, "key", "space"},
                                  {"DISPLAY=" + x.name()}) == 0;
}

struct Playing {
    bool played = false; // the first picture gave way to the rest of the clip
    Usage usage;
    long rss_max_kb = 0;
};

Playing play_once(const XServer& x, const Command& command, bool needs_space) {
    Playing result;
    x.wait_blank();
    const auto forked = Clock::now();
    Process process(command.argv, command.env);
    if (!watch_start(x, process, forked).shown) {
        return result;
    }
    if (needs_space && !press_space(x, process.pid())) {
        return result;
    }
    const auto playing = Clock::now();
    while (process.running() && since(playing) < PLAY_SECONDS) {
        if (!result.played && !x.look().picture) {
            result.played = true;
        }
        result.rss_max_kb = std::max(result.rss_max_kb, usage_of(process.pid()).rss_kb);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    if (process.running()) {
        result.usage = usage_of(process.pid());
        result.rss_max_kb = std::max(result.rss_max_kb, result.usage.rss_kb);
    }
    return result;
}

double mb(long kb) {
    return static_cast<double>(kb) / 1024.0;
}

void print_usage(const char* who, const Playing& p) {
    const Usage& u = p.usage;
    std::printf("  %s: played %s; after %.0f s of playback RSS %.1f MB, PSS %.1f MB, VmHWM %.1f MB "
                "(largest RSS seen %.1f MB)\n",
                who, p.played ? "yes" : "NO", PLAY_SECONDS, mb(u.rss_kb), mb(u.pss_kb),
                mb(u.hwm_kb), mb(p.rss_max_kb));
    std::printf("    RSS: anonymous %.1f MB, file-backed %.1f MB, shared memory %.1f MB\n",
                mb(u.anon_kb), mb(u.file_kb), mb(u.shmem_kb));
    std::vector<std::pair<std::string, std::pair<long, long>>> kinds(u.by_kind.begin(),
                                                                     u.by_kind.end());
    std::sort(kinds.begin(), kinds.end(),
              [](const auto& a, const auto& b) { return a.second.first > b.second.first; });
    long libraries_rss = 0;
    long libraries_pss = 0;
    int libraries = 0;
    for (const auto& [kind, sizes] : kinds) {
        if (kind.rfind("library ", 0) == 0) {
            libraries_rss += sizes.first;
            libraries_pss += sizes.second;
            ++libraries;
        }
    }
    std::printf("    all %d libraries: RSS %.1f MB, PSS %.1f MB\n", libraries, mb(libraries_rss),
                mb(libraries_pss));
    int listed = 0;
    for (const auto& [kind, sizes] : kinds) {
        if (sizes.first >= 1024 && listed++ < 14) {
            std::printf("    %-58s RSS %6.1f MB  PSS %6.1f MB\n", kind.c_str(), mb(sizes.first),
                        mb(sizes.second));
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    const fs::path folder =
        argc > 1 ? fs::path(argv[1]) : fs::canonical("/proc/self/exe").parent_path() / "bench-data";
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const std::string program = argc > 3 ? argv[3] : ORMEL_EXECUTABLE;
    try {
        const fs::path clip = make_clip(folder);
        const XServer x;
        const std::string display = "DISPLAY=" + x.name();
        std::vector<std::string> ours_env{display, "QT_QPA_PLATFORM=xcb"};
        if (const char* dll = std::getenv("ORMEL_MPV_DLL"); dll != nullptr && *dll != '\0') {
            ours_env.push_back(std::string("ORMEL_MPV_DLL=") + dll);
        }
        const Command ours{{program, clip.string()}, ours_env};
        const Command mpv_paused{{"mpv", "--no-config", "--vo=x11", "--pause", clip.string()},
                                 {display}};
        const Command mpv_playing{{"mpv", "--no-config", "--vo=x11", clip.string()}, {display}};
        std::printf("Program: %s\nClip: %s (1920x1080 H.264 30000/1001 + AAC stereo), X server "
                    "%s, sound server: %s\nProcessors this run may use (taskset): %u of %u\n\n",
                    program.c_str(), clip.c_str(), x.name().c_str(),
                    std::getenv("ORMEL_TEST_PULSE") ? "PulseAudio (null sink)" : "as found",
                    ormel::platform::usable_processors(), std::thread::hardware_concurrency());

        start_once(x, ours);
        start_once(x, mpv_paused);
        std::vector<Start> ours_starts;
        std::vector<Start> mpv_starts;
        for (int round = 0; round < rounds; ++round) {
            // Alternated, so that a busy moment of the machine falls on both kinds.
            if (round % 2 == 0) {
                ours_starts.push_back(start_once(x, ours));
                mpv_starts.push_back(start_once(x, mpv_paused));
            } else {
                mpv_starts.push_back(start_once(x, mpv_paused));
                ours_starts.push_back(start_once(x, ours));
            }
        }
        const auto figures = [](const std::vector<Start>& starts, double Start::*field) {
            std::vector<double> values;
            for (const Start& s : starts) {
                if (s.shown) {
                    values.push_back(s.*field * 1000);
                }
            }
            return values;
        };
        const auto print_start = [&](const char* who, const std::vector<Start>& starts) {
            const auto pictures = figures(starts, &Start::picture);
            std::printf("  %-44s first picture median %6.1f ms (shown in %zu of %zu rounds:", who,
                        median(pictures), pictures.size(), starts.size());
            for (const double ms : pictures) {
                std::printf(" %.0f", ms);
            }
            std::printf(")\n    anything on the screen %.1f ms, CPU used by the first picture "
                        "%.1f ms\n",
                        median(figures(starts, &Start::drawn)),
                        median(figures(starts, &Start::cpu)));
        };
        std::printf("Start-up to the first picture, %d alternating rounds:\n", rounds);
        print_start("ormel clip", ours_starts);
        print_start("mpv --no-config --vo=x11 --pause clip", mpv_starts);
        const double ours_ms = median(figures(ours_starts, &Start::picture));
        const double mpv_ms = median(figures(mpv_starts, &Start::picture));
        std::printf("  ours / mpv: %.2f (target <= 1)\n\n", ours_ms / mpv_ms);

        std::printf("Resident memory while playing:\n");
        const Playing ours_play = play_once(x, ours, true);
        const Playing mpv_play = play_once(x, mpv_playing, false);
        print_usage("ormel clip, Space once the first picture shows", ours_play);
        print_usage("mpv --no-config --vo=x11 clip", mpv_play);
        std::printf("  RSS ours / mpv: %.2f (target <= 1)\n\n",
                    static_cast<double>(ours_play.usage.rss_kb) /
                        static_cast<double>(std::max(1L, mpv_play.usage.rss_kb)));
        std::printf("Targets: start-up at or below mpv's: %s; RSS at or below mpv's: %s\n",
                    ours_ms <= mpv_ms ? "met" : "NOT MET",
                    ours_play.played && ours_play.usage.rss_kb <= mpv_play.usage.rss_kb
                        ? "met"
                        : "NOT MET");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "startup_bench: %s\n", e.what());
        return 1;
    }
}
