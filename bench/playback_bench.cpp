// Real-time playback cost of the software video output on a real X server,
// against mpv's X11 output and VLC's.
//
// Run, from the top of the repository (needs ffmpeg, mpv, VLC, xdotool and Xvfb;
// scripts/setup --bench):
//   scripts/build --target playback_bench && source scripts/test-env &&
//   build/bench/playback_bench [work folder] [rounds] [cases, e.g. 0,2]
// (any build folder will do; with several rounds each figure is the round of
// median CPU, the rounds of every kind alternating). The 20 s clips, H.264 with AAC
// stereo (1080p29.97, 1080p59.94, 2160p25, 720p25), are generated with ffmpeg into the
// work folder (default: a folder beside this executable) and kept for the next run.
//
// Everything runs on a private Xvfb started here, whose own CPU is added to each
// player's: the application's X upload is paid as a user's machine pays it. For
// each clip and video area the Player and a VideoSurface (a top-level window)
// play the clip in real time, polled by a precise 12 ms timer as the window does;
// then the whole MainWindow, styled as the program is, sized so that its video
// area is the area, started by play_pause once ready; then mpv --vo=x11 and cvlc
// --vout=xcb_x11 (its window resized with xdotool) play the same clip. Printed:
// CPU seconds per second of video (the process, all its threads, plus the X
// server), frames drawn against the clip's frames with libmpv's drop counters,
// the time of one render and of one poll pass that drew, and the picture's
// likeness to a reference conversion (bench/picture_quality.h).
//
// Targets: the window's CPU at most 1.2 x VLC's for 1080p in a 1920 x 1080 area and
// 720p25 in 1280 x 720, at most 1.1 x VLC's elsewhere; every frame drawn at 59.94;
// the window within 10 % of the bare Player + VideoSurface. Run it under taskset
// (a few cores) on a shared machine.
#include "app/main_window.h"
#include "app/start_up.h"
#include "bench/picture_quality.h"
#include "engine/player.h"
#include "engine/video_surface.h"
#include "platform/system.h"
#include "tests/app/window_access.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr double CLIP_SECONDS = 20.0;
constexpr int POLL_MS = 12;

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
}

double cpu_seconds(const rusage& r) {
    return seconds(r.ru_utime) + seconds(r.ru_stime);
}

double process_cpu() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return cpu_seconds(r);
}

struct Child {
    int status = -1;
    double cpu = 0; // user + system of the child and what it waited for
    double wall = 0;
};

// Starts argv (no shell) with its output thrown away and these variables set.
pid_t start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork");
    }
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        for (const auto& assignment : env) {
            putenv(const_cast<char*>(assignment.c_str()));
        }
        std::vector<char*> args;
        for (const auto& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

Child wait_for(pid_t pid, Clock::time_point started) {
    Child child;
    rusage usage{};
    int status = 0;
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    child.wall = std::chrono::duration<double>(Clock::now() - started).count();
    child.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    child.cpu = cpu_seconds(usage);
    return child;
}

// Runs argv and waits for it.
Child run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    const auto started = Clock::now();
    return wait_for(start(argv, env), started);
}

std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 256> buffer{};
        while (fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
            out += buffer.data();
        }
        pclose(pipe);
    }
    return out;
}

struct ClipSpec {
    const char* label; // as printed
    const char* size;
    const char* rate;
    const char* file;
};

const ClipSpec CLIPS[] = {
    {"1080p29.97", "1920x1080", "30000/1001", "playback-1080p30-20s.mp4"},
    {"1080p59.94", "1920x1080", "60000/1001", "playback-1080p60-20s.mp4"},
    {"2160p25", "3840x2160", "25", "playback-2160p25-20s.mp4"},
    {"720p25", "1280x720", "25", "playback-720p25-20s.mp4"},
};

fs::path make_clip(const fs::path& folder, const ClipSpec& spec) {
    fs::create_directories(folder);
    const fs::path clip = folder / spec.file;
    if (fs::exists(clip)) {
        return clip;
    }
    const fs::path partial = folder / "playback-partial.mp4";
    std::printf("Generating %s ...\n", clip.c_str());
    std::fflush(stdout);
    const Child made =
        run({"ffmpeg",
             "-nostdin",
             "-y",
             "-loglevel",
             "error",
             "-f",
             "lavfi",
             "-i",
             std::string("testsrc2=size=") + spec.size + ":rate=" + spec.rate + ":duration=20",
             "-f",
             "lavfi",
             "-i",
             "sine=frequency=440:sample_rate=48000:duration=20",
             "-ac",
             "2",
             "-c:v",
             "libx264",
             "-preset",
             "veryfast",
             "-crf",
             "20",
             "-pix_fmt",
             "yuv420p",
             "-c:a",
             "aac",
             "-b:a",
             "160k",
             "-shortest",
             partial.string()});
    if (made.status != 0) {
        throw std::runtime_error("ffmpeg failed to generate the clip");
    }
    fs::rename(partial, clip);
    return clip;
}

int count_frames(const fs::path& clip) {
    const std::string out =
        output_of("ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                  "stream=nb_read_packets -of csv=p=0 '" +
                  clip.string() + "'");
    return std::atoi(out.c_str());
}

// utime + stime from a /proc stat file, in seconds.
double stat_cpu(const fs::path& stat) {
    std::ifstream in(stat);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto paren = text.rfind(')');
    if (paren == std::string::npos) {
        return 0;
    }
    // Fields after the command name, which is in parentheses and may hold spaces.
    std::istringstream fields(text.substr(paren + 2));
    std::string field;
    double utime = 0;
    double stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) {
            utime = std::stod(field);
        } else if (index == 15) {
            stime = std::stod(field);
            break;
        }
    }
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double proc_cpu(pid_t pid) {
    return stat_cpu("/proc/" + std::to_string(pid) + "/stat");
}

// CPU seconds of this process's live threads, summed by thread name.
std::map<std::string, double> threads_cpu() {
    std::map<std::string, double> by_name;
    std::error_code ignored;
    for (const auto& task : fs::directory_iterator("/proc/self/task", ignored)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        by_name[name] += stat_cpu(task.path() / "stat");
    }
    return by_name;
}

struct PlayerRun {
    bool completed = false;
    double cpu = 0;
    double wall = 0;
    double duration = 0;
    int draws = 0;
    std::optional<double> vo_drops;
    std::optional<double> decoder_drops;
    double server_cpu = 0;                               // the X server's during the run
    std::vector<double> render_ms;                       // draw_frame alone (bare surface only)
    std::vector<double> pass_ms;                         // whole poll passes that drew
    QSize window;                                        // the top-level widget during the run
    QSize area;                                          // its video area
    std::vector<std::pair<std::string, double>> threads; // CPU of the run by thread name
};

// What every run measures around its playback: CPU of the process and of its
// threads, wall time, and libmpv's own figures at the end.
class RunMeter {
public:
    explicit RunMeter(PlayerRun& result)
        : result_(result), threads_start_(threads_cpu()), cpu_start_(process_cpu()),
          wall_start_(Clock::now()) {}

    bool stuck() const { return Clock::now() - wall_start_ > std::chrono::seconds(90); }

    void finish(ormel::Player& player) {
        result_.cpu = process_cpu() - cpu_start_;
        result_.wall = std::chrono::duration<double>(Clock::now() - wall_start_).count();
        for (const auto& [name, cpu] : threads_cpu()) {
            const auto before = threads_start_.find(name);
            const double spent = cpu - (before == threads_start_.end() ? 0.0 : before->second);
            if (spent >= 0.05) {
                result_.threads.emplace_back(name, spent);
            }
        }
        std::sort(result_.threads.begin(), result_.threads.end(),
                  [](const auto& a, const auto& b) { return a.second > b.second; });
        result_.duration = player.number("duration", 0).value_or(0);
        result_.vo_drops = player.number("frame-drop-count");
        result_.decoder_drops = player.number("decoder-frame-drop-count");
    }

private:
    PlayerRun& result_;
    std::map<std::string, double> threads_start_;
    double cpu_start_;
    Clock::time_point wall_start_;
};

double elapsed_ms(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

PlayerRun play_with_surface(ormel::Player& player, const fs::path& clip, int width, int height) {
    ormel::VideoSurface surface;
    surface.resize(width, height);
    surface.show();
    QCoreApplication::processEvents();

    PlayerRun result;
    result.window = surface.size();
    result.area = surface.size();
    bool loading = true;
    bool loaded = false;
    bool ready = false;
    bool failed = false;
    int ticks = 0;
    result.render_ms.reserve(1000);
    result.pass_ms.reserve(1000);

    RunMeter meter(result);
    player.set("pause", "yes");
    player.command({"loadfile", QString::fromStdString(clip.string()), "replace"});

    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    poll.setInterval(POLL_MS);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const auto pass_start = Clock::now();
        bool drew = false;
        player.events([&](const ormel::PlayerEvent& event) {
            if (event.id == ormel::FILE_LOADED && loading) {
                loaded = true;
            } else if (event.id == ormel::PLAYBACK_RESTART && loading && loaded) {
                loading = false;
                ready = true;
                player.set("pause", "no");
            } else if (event.id == ormel::END_FILE && event.details &&
                       event.details->first == ormel::END_ERROR) {
                failed = true;
            }
        });
        if (failed) {
            loop.quit();
            return;
        }
        if (loaded) {
            const bool fresh = player.frame_available();
            if (fresh || (ready && !surface.has_frame())) {
                const auto t0 = Clock::now();
                surface.draw_frame(player);
                result.render_ms.push_back(elapsed_ms(t0));
                ++result.draws;
                drew = true;
            }
        }
        if (ready && ++ticks % 3 == 0) {
            if (player.get("eof-reached") == QStringLiteral("yes")) {
                result.completed = true;
                loop.quit();
            }
        }
        if (drew) {
            result.pass_ms.push_back(elapsed_ms(pass_start));
        }
        if (meter.stuck()) {
            loop.quit(); // reported as not completed
        }
    });
    poll.start();
    loop.exec();
    poll.stop();

    meter.finish(player);
    player.command({"stop"});
    return result;
}

// Times the window's own poll passes: the timer's event is seen here before the
// window's tick runs, and the pass ends in a slot connected after the tick.
class PassTimer : public QObject {
public:
    PassTimer(ormel::test::WindowAccess window, PlayerRun& result)
        : window_(window), result_(result) {
        window.timer()->installEventFilter(this);
        QObject::connect(window.timer(), &QTimer::timeout, this, [this] { end_pass(); });
    }

    std::function<void()> after_pass;

protected:
    bool eventFilter(QObject* /*target*/, QEvent* event) override {
        if (event->type() == QEvent::Timer) {
            start_ = Clock::now();
            // Every render writes the image, which changes its key.
            image_key_ = window_.video()->image().cacheKey();
        }
        return false;
    }

private:
    void end_pass() {
        if (window_.video()->has_frame() && window_.video()->image().cacheKey() != image_key_) {
            ++result_.draws;
            result_.pass_ms.push_back(elapsed_ms(start_));
        }
        if (after_pass) {
            after_pass();
        }
    }

    ormel::test::WindowAccess window_;
    PlayerRun& result_;
    Clock::time_point start_;
    qint64 image_key_ = 0;
};

// Sizes the window so that its video area is width × height, or as near as the
// layout and the window's minimum size allow.
void size_video_area(ormel::MainWindow& window, int width, int height) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        QCoreApplication::processEvents();
        const QSize area = ormel::test::WindowAccess(window).video()->size();
        if (area == QSize(width, height)) {
            break;
        }
        window.resize(window.width() + width - area.width(),
                      window.height() + height - area.height());
    }
    QCoreApplication::processEvents();
}

PlayerRun play_in_window(ormel::Player& player, const fs::path& clip, int width, int height) {
    ormel::MainWindow window(player);
    const ormel::test::WindowAccess inside(window);
    window.show();
    size_video_area(window, width, height);

    PlayerRun result;
    result.window = window.size();
    result.area = inside.video()->size();
    result.pass_ms.reserve(1000);

    QEventLoop loop;
    PassTimer passes(inside, result);
    bool started = false;
    int ticks = 0;
    RunMeter meter(result);
    passes.after_pass = [&] {
        if (inside.video()->placeholder() == QStringLiteral("Lecture impossible")) {
            loop.quit();
            return;
        }
        if (inside.session().ready() && !started) {
            started = true;
            inside.play_pause(); // as the user does once the video is ready
        } else if (started && ++ticks % 3 == 0 &&
                   player.get("eof-reached") == QStringLiteral("yes")) {
            result.completed = true;
            loop.quit();
        }
        if (meter.stuck()) {
            loop.quit(); // reported as not completed
        }
    };
    window.open_video(QString::fromStdString(clip.string()));
    loop.exec();
    inside.timer()->stop();

    meter.finish(player);
    player.command({"stop"});
    return result;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// A private X server for every player, so that its CPU is ours to read; large
// enough for the whole window around a 1920 x 1080 video area.
class PrivateXvfb {
public:
    PrivateXvfb() {
        for (int n = 150; n < 250; ++n) {
            if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) &&
                !fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) {
                display_ = ":" + std::to_string(n);
                socket_ = "/tmp/.X11-unix/X" + std::to_string(n);
                break;
            }
        }
        if (display_.empty()) {
            throw std::runtime_error("no free X display");
        }
        pid_ = fork();
        if (pid_ == 0) {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            execlp("Xvfb", "Xvfb", display_.c_str(), "-screen", "0", "3200x1800x24", "-nolisten",
                   "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 100 && !fs::exists(socket_); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!fs::exists(socket_)) {
            throw std::runtime_error("Xvfb did not start");
        }
    }
    ~PrivateXvfb() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    PrivateXvfb(const PrivateXvfb&) = delete;
    PrivateXvfb& operator=(const PrivateXvfb&) = delete;

    const std::string& display() const { return display_; }
    double cpu() const { return proc_cpu(pid_); }

private:
    std::string display_;
    std::string socket_;
    pid_t pid_ = -1;
};

struct OtherRun {
    Child child;
    double server_cpu = 0;
    double total() const { return child.cpu + server_cpu; }
};

OtherRun mpv_x11(PrivateXvfb& x, const fs::path& clip, int width, int height) {
    OtherRun result;
    const double before = x.cpu();
    result.child =
        run({"mpv", "--no-config", "--vo=x11",
             "--geometry=" + std::to_string(width) + "x" + std::to_string(height), clip.string()},
            {"DISPLAY=" + x.display()});
    result.server_cpu = x.cpu() - before;
    return result;
}

// VLC asks geteuid() once and refuses root; as root it runs with a library that
// answers an ordinary user's id (bench/unprivileged.cpp).
std::vector<std::string> vlc_environment(const PrivateXvfb& x) {
    std::vector<std::string> env{"DISPLAY=" + x.display()};
    if (geteuid() == 0) {
        env.push_back(std::string("LD_PRELOAD=") + ORMEL_UNPRIVILEGED_LIBRARY);
    }
    return env;
}

// cvlc opens its window at the video's own size; it is resized to the area as
// soon as it appears, as a user would.
OtherRun vlc_x11(PrivateXvfb& x, const fs::path& clip, int width, int height) {
    OtherRun result;
    const double before = x.cpu();
    const auto started = Clock::now();
    const pid_t pid = start({"cvlc", "--avcodec-hw=none", "--vout=xcb_x11", "--aout=pulse",
                             "--no-video-title-show", "--play-and-exit", clip.string()},
                            vlc_environment(x));
    const std::string display = "DISPLAY=" + x.display() + " ";
    for (int attempt = 0; attempt < 200; ++attempt) {
        const std::string window = output_of(display + "xdotool search --class vlc 2>/dev/null");
        if (!window.empty()) {
            std::system((display + "xdotool windowsize " + window.substr(0, window.find('\n')) +
                         " " + std::to_string(width) + " " + std::to_string(height) +
                         " >/dev/null 2>&1")
                            .c_str());
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    result.child = wait_for(pid, started);
    result.server_cpu = x.cpu() - before;
    return result;
}

std::string drops(const std::optional<double>& value) {
    return value ? std::to_string(static_cast<long>(*value)) : std::string("?");
}

double largest(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

template <typename Run> double total(const Run& run) {
    return run.cpu + run.server_cpu;
}
double total(const OtherRun& run) {
    return run.total();
}

// The run whose CPU (with the X server's) is the median of its kind's rounds.
template <typename Run> Run median_run(std::vector<Run> runs) {
    std::sort(runs.begin(), runs.end(),
              [](const Run& a, const Run& b) { return total(a) < total(b); });
    return runs[runs.size() / 2];
}

bool every_frame(const PlayerRun& r, int frames) {
    return r.completed && r.draws >= frames && r.vo_drops.value_or(1) == 0 &&
           r.decoder_drops.value_or(1) == 0;
}

// The figures common to both kinds of run, after their first line.
void print_run(const PlayerRun& r, int frames) {
    std::printf("    frames drawn: %d for %d frames of the clip; dropped by libmpv: vo %s, "
                "decoder %s -> every frame: %s\n",
                r.draws, frames, drops(r.vo_drops).c_str(), drops(r.decoder_drops).c_str(),
                every_frame(r, frames) ? "yes" : "NO");
    if (!r.render_ms.empty()) {
        std::printf("    one render (draw_frame): median %.2f ms, max %.2f ms\n",
                    percentile(r.render_ms, 0.5), largest(r.render_ms));
    }
    std::printf("    one poll pass that drew: median %.2f ms, max %.2f ms\n",
                percentile(r.pass_ms, 0.5), largest(r.pass_ms));
    std::printf("    by thread (live at the end, CPU s):");
    for (const auto& [name, cpu] : r.threads) {
        std::printf(" %s %.2f,", name.c_str(), cpu);
    }
    std::printf("\n");
}

struct Case {
    const ClipSpec* clip;
    int width;
    int height;
    double vlc_factor; // target: the window's CPU at most this times VLC's
};

struct CaseResult {
    PlayerRun bare;
    PlayerRun window;
    OtherRun mpv;
    OtherRun vlc;
    int frames = 0;
};

CaseResult measure(ormel::Player& player, PrivateXvfb& x, const fs::path& clip, const Case& c,
                   int rounds) {
    std::vector<PlayerRun> bare;
    std::vector<PlayerRun> window;
    std::vector<OtherRun> mpv;
    std::vector<OtherRun> vlc;
    const auto with_server = [&x](auto play) {
        const double before = x.cpu();
        PlayerRun r = play();
        r.server_cpu = x.cpu() - before;
        return r;
    };
    // Alternated, so that a busy moment of the machine falls on every kind.
    for (int round = 0; round < rounds; ++round) {
        bare.push_back(
            with_server([&] { return play_with_surface(player, clip, c.width, c.height); }));
        window.push_back(
            with_server([&] { return play_in_window(player, clip, c.width, c.height); }));
        mpv.push_back(mpv_x11(x, clip, c.width, c.height));
        vlc.push_back(vlc_x11(x, clip, c.width, c.height));
    }
    if (rounds > 1) {
        std::printf("%s @ %dx%d, CPU s per playback s of each round (with the X server):",
                    c.clip->label, c.width, c.height);
        for (int round = 0; round < rounds; ++round) {
            std::printf(" bare %.3f window %.3f mpv %.3f vlc %.3f,",
                        total(bare[round]) / CLIP_SECONDS, total(window[round]) / CLIP_SECONDS,
                        total(mpv[round]) / CLIP_SECONDS, total(vlc[round]) / CLIP_SECONDS);
        }
        std::printf("\n");
    }
    return {median_run(bare), median_run(window), median_run(mpv), median_run(vlc),
            count_frames(clip)};
}

} // namespace

int main(int argc, char** argv) {
    const fs::path folder =
        argc > 1 ? fs::path(argv[1]) : fs::canonical("/proc/self/exe").parent_path() / "bench-data";
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    try {
        // The X server first: the application connects to it as it would to a user's.
        PrivateXvfb x;
        setenv("DISPLAY", x.display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // The program's own application object: Fusion, the style sheet, and C
        // numbers for libmpv.
        int app_argc = 1;
        char* app_argv[] = {argv[0], nullptr};
        const std::unique_ptr<QApplication> app = ormel::make_application(app_argc, app_argv);

        std::vector<fs::path> clips;
        for (const ClipSpec& spec : CLIPS) {
            clips.push_back(make_clip(folder, spec));
        }
        std::printf("Clips: %s (20 s, H.264 + AAC stereo); X server: Xvfb %s; audio output: %s\n"
                    "libmpv: %s (ORMEL_MPV_DLL chooses another); processors this run may use "
                    "(taskset): %u\n\n",
                    folder.c_str(), x.display().c_str(),
                    std::getenv("ORMEL_TEST_PULSE") ? "PulseAudio null sink"
                                                    : "none found (libmpv disables audio)",
                    ormel::load_library().path().c_str(), ormel::platform::usable_processors());
        const std::array<Case, 5> cases{{{&CLIPS[0], 1280, 720, 1.10},
                                         {&CLIPS[0], 1920, 1080, 1.20},
                                         {&CLIPS[1], 1920, 1080, 1.20},
                                         {&CLIPS[2], 1920, 1080, 1.10},
                                         {&CLIPS[3], 1280, 720, 1.20}}};
        std::vector<Case> chosen;
        if (argc > 3) {
            std::istringstream list(argv[3]);
            for (std::string index; std::getline(list, index, ',');) {
                chosen.push_back(cases.at(static_cast<std::size_t>(std::stoi(index))));
            }
        } else {
            chosen.assign(cases.begin(), cases.end());
        }
        std::vector<CaseResult> results;
        {
            ormel::Player player;
            for (const Case& c : chosen) {
                const std::size_t index = static_cast<std::size_t>(c.clip - CLIPS);
                results.push_back(measure(player, x, clips[index], c, rounds));
            }
            player.close();
        }
        if (rounds > 1) {
            std::printf("Each figure below is the round of median CPU of %d.\n\n", rounds);
        }

        const double per = CLIP_SECONDS;
        bool all_frames = true;
        bool vlc_met = true;
        bool window_close = true;
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            const Case& c = chosen[i];
            const CaseResult& r = results[i];
            const double bare_rate = total(r.bare) / per;
            const double window_rate = total(r.window) / per;
            const double vlc_rate = r.vlc.total() / per;
            all_frames =
                all_frames && every_frame(r.bare, r.frames) && every_frame(r.window, r.frames);
            vlc_met = vlc_met && window_rate <= c.vlc_factor * vlc_rate;
            window_close = window_close && window_rate <= 1.10 * bare_rate;
            std::printf("%s @ %dx%d\n", c.clip->label, c.width, c.height);
            std::printf("  Player + VideoSurface: %.3f CPU s per playback s (%.2f s + Xvfb %.2f s, "
                        "%.1f s wall, played to the end: %s)\n",
                        bare_rate, r.bare.cpu, r.bare.server_cpu, r.bare.wall,
                        r.bare.completed ? "yes" : "NO");
            print_run(r.bare, r.frames);
            std::printf("  MainWindow %dx%d, video area %dx%d: %.3f CPU s per playback s (%.2f s + "
                        "Xvfb %.2f s, %.1f s wall, played to the end: %s)\n",
                        r.window.window.width(), r.window.window.height(), r.window.area.width(),
                        r.window.area.height(), window_rate, r.window.cpu, r.window.server_cpu,
                        r.window.wall, r.window.completed ? "yes" : "NO");
            print_run(r.window, r.frames);
            std::printf("  mpv --vo=x11: %.3f (mpv %.2f s + Xvfb %.2f s, %.1f s wall, exit %d)\n",
                        r.mpv.total() / per, r.mpv.child.cpu, r.mpv.server_cpu, r.mpv.child.wall,
                        r.mpv.child.status);
            std::printf("  cvlc --vout=xcb_x11: %.3f (VLC %.2f s + Xvfb %.2f s, %.1f s wall, exit "
                        "%d)\n",
                        vlc_rate, r.vlc.child.cpu, r.vlc.server_cpu, r.vlc.child.wall,
                        r.vlc.child.status);
            std::printf("  MainWindow / VLC: %.2f (target <= %.2f)   MainWindow / mpv x11: %.2f   "
                        "MainWindow / bare: %.2f (target <= 1.10)\n\n",
                        window_rate / vlc_rate, c.vlc_factor, window_rate / (r.mpv.total() / per),
                        window_rate / bare_rate);
        }
        std::printf("| clip @ video area | MainWindow | bare | mpv x11 | VLC | MainWindow / VLC |\n"
                    "|---|---|---|---|---|---|\n");
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            const CaseResult& r = results[i];
            std::printf("| %s @ %dx%d | %.3f | %.3f | %.3f | %.3f | %.2f |\n",
                        chosen[i].clip->label, chosen[i].width, chosen[i].height,
                        total(r.window) / per, total(r.bare) / per, r.mpv.total() / per,
                        r.vlc.total() / per, total(r.window) / r.vlc.total());
        }
        std::printf("\nTargets: every frame drawn, bare and in the window: %s; MainWindow at most "
                    "1.2 x VLC at 1080p in 1920x1080 and 720p in 1280x720, 1.1 x VLC elsewhere: "
                    "%s; MainWindow within "
                    "10 %% of Player + VideoSurface: %s\n",
                    all_frames ? "met" : "NOT MET", vlc_met ? "met" : "NOT MET",
                    window_close ? "met" : "NOT MET");

        // The picture that this CPU buys, against the cheaper conversion it turned down.
        std::printf("\nPicture drawn by the same surface (bench/picture_quality.h):\n");
        std::fflush(stdout);
        const std::vector<ormel::bench::Variant> variants = ormel::bench::default_variants();
        std::vector<ormel::bench::Variant> compared;
        for (const ormel::bench::Variant& variant : variants) {
            if (variant.name.empty() || variant.name == "swscale fast") {
                compared.push_back(variant);
            }
        }
        const auto quality = ormel::bench::measure_picture_quality(folder / "picture", compared);
        for (const ormel::bench::QualityMinimum& worst : ormel::bench::minimum_ssim(quality)) {
            std::printf("  %-14s %4dx%-4d lowest SSIM %.4f (%s) %s\n",
                        worst.variant.empty() ? "application" : worst.variant.c_str(),
                        worst.size.width(), worst.size.height(), worst.ssim, worst.clip.c_str(),
                        worst.ssim >= ormel::bench::SSIM_TARGET ? "" : "below 0.98");
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "playback_bench: %s\n", e.what());
        return 1;
    }
}
