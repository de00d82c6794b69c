// Real-time playback cost of the software video output, against mpv's own outputs.
//
// Run, from the top of the repository (needs ffmpeg, mpv and Xvfb; scripts/setup):
//   scripts/build --target playback_bench && source scripts/test-env &&
//   build/bench/playback_bench [work folder] [rounds]
// (any build folder will do; with several rounds each figure is the round of
// median CPU, the rounds of both kinds alternating). The 20 s 1920 × 1080 H.264 clip with AAC
// stereo is generated with ffmpeg into the work folder (default: a folder beside this executable)
// and kept for the next run.
//
// For each surface size (1280 × 720, 1920 × 1080) the Player and a VideoSurface
// (offscreen platform) play the clip in real time, polled by a precise 12 ms timer
// as the window does: drain the events, draw when libmpv announces a frame or a
// ready surface has none. Printed: CPU seconds per second of video (getrusage of
// the whole process, libmpv's threads included), frames drawn against the clip's
// frames with libmpv's drop counters, and the median and maximum time of one
// render. The same clip is then played by mpv itself: the decode floor
// (--vo=null --ao=null) and the software X11 output at the same window size in a
// private Xvfb, whose own CPU is added to mpv's.
//
// After each bare run the whole MainWindow (offscreen, styled as the program is)
// plays the clip with its own 12 ms poll, the window sized so that its video area
// is each surface size or as near as the layout allows, started by play_pause
// once ready. Its figures are the same; its render times are those of whole poll
// passes that drew (drain, render query, render, and the refresh when it falls on
// that pass), printed for the bare run too. Target: the window's CPU at most 10 %
// above the bare Player + VideoSurface.
#include "app/main_window.h"
#include "app/start_up.h"
#include "engine/player.h"
#include "engine/video_surface.h"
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

// Runs argv (no shell) with its output thrown away and waits for it.
Child run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    const auto start = Clock::now();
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
    Child child;
    rusage usage{};
    int status = 0;
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    child.wall = std::chrono::duration<double>(Clock::now() - start).count();
    child.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    child.cpu = cpu_seconds(usage);
    return child;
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

fs::path make_clip(const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path clip = folder / "playback-1080p30-20s.mp4";
    if (fs::exists(clip)) {
        return clip;
    }
    const fs::path partial = folder / "playback-partial.mp4";
    std::printf("Generating %s ...\n", clip.c_str());
    std::fflush(stdout);
    const Child made = run({"ffmpeg",
                            "-nostdin",
                            "-y",
                            "-loglevel",
                            "error",
                            "-f",
                            "lavfi",
                            "-i",
                            "testsrc2=size=1920x1080:rate=30000/1001:duration=20",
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
        if (inside.ready() && !started) {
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

// A private X server for mpv's X11 output, so that its CPU is ours to read.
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
            execlp("Xvfb", "Xvfb", display_.c_str(), "-screen", "0", "1920x1080x24", "-nolisten",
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

struct MpvRun {
    Child child;
    double server_cpu = 0;
    double total() const { return child.cpu + server_cpu; }
};

MpvRun mpv_x11(PrivateXvfb& x, const fs::path& clip, int width, int height) {
    MpvRun result;
    const double before = x.cpu();
    result.child =
        run({"mpv", "--no-config", "--vo=x11",
             "--geometry=" + std::to_string(width) + "x" + std::to_string(height), clip.string()},
            {"DISPLAY=" + x.display()});
    result.server_cpu = x.cpu() - before;
    return result;
}

std::string drops(const std::optional<double>& value) {
    return value ? std::to_string(static_cast<long>(*value)) : std::string("?");
}

double largest(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

// The run whose CPU is the median of its kind's rounds.
PlayerRun median_run(std::vector<PlayerRun> runs) {
    std::sort(runs.begin(), runs.end(),
              [](const PlayerRun& a, const PlayerRun& b) { return a.cpu < b.cpu; });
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

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (const char* dll = std::getenv("ORMEL_MPV_DLL"); dll == nullptr || *dll == '\0') {
        setenv("ORMEL_MPV_DLL", "/usr/lib/x86_64-linux-gnu/libmpv.so.2", 1);
    }
    const fs::path folder =
        argc > 1 ? fs::path(argv[1]) : fs::canonical("/proc/self/exe").parent_path() / "bench-data";
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    // The program's own application object: Fusion, the style sheet, and C
    // numbers for libmpv.
    int app_argc = 1;
    char* app_argv[] = {argv[0], nullptr};
    const std::unique_ptr<QApplication> app = ormel::make_application(app_argc, app_argv);

    try {
        const fs::path clip = make_clip(folder);
        const int frames = count_frames(clip);
        std::printf("Clip: %s, %d frames, 1920x1080 H.264 30000/1001 + AAC stereo, audio output: "
                    "%s\n\n",
                    clip.c_str(), frames,
                    std::getenv("ORMEL_TEST_PULSE") ? "PulseAudio null sink"
                                                    : "none found (libmpv disables audio)");

        const std::array<std::pair<int, int>, 2> sizes{{{1280, 720}, {1920, 1080}}};
        std::vector<PlayerRun> ours;
        std::vector<PlayerRun> windows;
        {
            ormel::Player player;
            for (const auto& [w, h] : sizes) {
                // Alternated, so that a busy moment of the machine falls on both kinds.
                std::vector<PlayerRun> bare_rounds;
                std::vector<PlayerRun> window_rounds;
                for (int round = 0; round < rounds; ++round) {
                    bare_rounds.push_back(play_with_surface(player, clip, w, h));
                    window_rounds.push_back(play_in_window(player, clip, w, h));
                }
                if (rounds > 1) {
                    std::printf("%dx%d, CPU s per playback s of each round:", w, h);
                    for (int round = 0; round < rounds; ++round) {
                        std::printf(" bare %.3f window %.3f,",
                                    bare_rounds[round].cpu / CLIP_SECONDS,
                                    window_rounds[round].cpu / CLIP_SECONDS);
                    }
                    std::printf("\n");
                }
                ours.push_back(median_run(bare_rounds));
                windows.push_back(median_run(window_rounds));
            }
            player.close();
        }
        if (rounds > 1) {
            std::printf("Each figure below is the round of median CPU of %d.\n\n", rounds);
        }

        const Child floor = run({"mpv", "--no-config", "--vo=null", "--ao=null", clip.string()});
        std::vector<MpvRun> x11;
        {
            PrivateXvfb x;
            for (const auto& [w, h] : sizes) {
                x11.push_back(mpv_x11(x, clip, w, h));
            }
        }

        const double per = CLIP_SECONDS;
        std::printf("Decode floor (mpv --vo=null --ao=null): %.3f CPU s per playback s "
                    "(%.2f s CPU, %.1f s wall, exit %d)\n\n",
                    floor.cpu / per, floor.cpu, floor.wall, floor.status);
        bool all_frames = true;
        bool all_cheaper = true;
        bool window_close = true;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const auto& [w, h] = sizes[i];
            const PlayerRun& r = ours[i];
            const PlayerRun& v = windows[i];
            const MpvRun& m = x11[i];
            const double ours_rate = r.cpu / per;
            const double window_rate = v.cpu / per;
            const double mpv_rate = m.total() / per;
            all_frames = all_frames && every_frame(r, frames) && every_frame(v, frames);
            all_cheaper = all_cheaper && ours_rate <= mpv_rate;
            window_close = window_close && window_rate <= 1.10 * ours_rate;
            std::printf("Surface %dx%d\n", w, h);
            std::printf("  Player + VideoSurface: %.3f CPU s per playback s (%.2f s CPU, %.1f s "
                        "wall, played to the end: %s)\n",
                        ours_rate, r.cpu, r.wall, r.completed ? "yes" : "NO");
            print_run(r, frames);
            std::printf("  MainWindow %dx%d, video area %dx%d: %.3f CPU s per playback s (%.2f s "
                        "CPU, %.1f s wall, played to the end: %s)\n",
                        v.window.width(), v.window.height(), v.area.width(), v.area.height(),
                        window_rate, v.cpu, v.wall, v.completed ? "yes" : "NO");
            print_run(v, frames);
            std::printf("  mpv --vo=x11 --geometry=%dx%d: %.3f CPU s per playback s (mpv %.2f s + "
                        "Xvfb %.2f s, %.1f s wall, exit %d)\n",
                        w, h, mpv_rate, m.child.cpu, m.server_cpu, m.child.wall, m.child.status);
            std::printf("  ratio ours / mpv x11: %.2f (target <= 1)   ours / decode floor: %.2f   "
                        "MainWindow / ours: %.2f (target <= 1.10)\n\n",
                        ours_rate / mpv_rate, ours_rate / (floor.cpu / per),
                        window_rate / ours_rate);
        }
        std::printf("Targets: every frame drawn at both sizes, bare and in the window: %s; CPU at "
                    "or below mpv x11 at both sizes: %s; MainWindow within 10 %% of Player + "
                    "VideoSurface: %s\n",
                    all_frames ? "met" : "NOT MET", all_cheaper ? "met" : "NOT MET",
                    window_close ? "met" : "NOT MET");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "playback_bench: %s\n", e.what());
        return 1;
    }
}
