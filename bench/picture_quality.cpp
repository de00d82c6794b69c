#include "bench/picture_quality.h"

#include "engine/player.h"
#include "engine/video_surface.h"

#include <QCoreApplication>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <optional>
#include <regex>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace ormel::bench {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int CLIP_FRAMES = 5;
constexpr int CLIP_RATE = 25;
// The frame measured: neither the first nor the last, so that the seek must be exact.
constexpr int MEASURED_FRAME = 2;
// ffmpeg processes at once while comparing; the machine is shared.
constexpr unsigned COMPARE_JOBS = 4;
constexpr double PLAYER_TIMEOUT = 30.0;

struct Output {
    int status = -1;
    std::string text; // stdout and stderr together
};

// Runs argv without a shell and collects what it prints. posix_spawn, since
// libmpv's and Qt's threads are running.
Output run(const std::vector<std::string>& argv) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    Output output;
    if (spawned != 0) {
        close(pipe_ends[0]);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t got = read(pipe_ends[0], buffer.data(), buffer.size());
        if (got > 0) {
            output.text.append(buffer.data(), static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipe_ends[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    output.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return output;
}

Output run_checked(const std::vector<std::string>& argv, const std::string& what) {
    Output output = run(argv);
    if (output.status != 0) {
        throw std::runtime_error(what + " failed (exit " + std::to_string(output.status) + "):\n" +
                                 output.text);
    }
    return output;
}

std::vector<std::string> ffmpeg_args() {
    return {"ffmpeg", "-nostdin", "-hide_banner", "-y"};
}

// ------------------------------------------------------------------ the clips

enum class Tags { Bt709, None };

struct Clip {
    std::string pattern; // bars, text, zoneplate, skin
    int height = 1080;
    Tags tags = Tags::Bt709;
    fs::path path;
};

std::string dimensions(int height) {
    return std::to_string(height * 16 / 9) + "x" + std::to_string(height);
}

std::string clip_name(const std::string& pattern, int height, Tags tags) {
    return pattern + "-" + std::to_string(height) + "p-" +
           (tags == Tags::Bt709 ? "bt709" : "untagged") + ".mkv";
}

// A DejaVu font, if fontconfig has one.
std::optional<std::string> dejavu_font() {
    try {
        const Output found = run({"fc-match", "-f", "%{file}", "DejaVu Sans"});
        if (found.status == 0 && found.text.find("DejaVu") != std::string::npos &&
            fs::exists(found.text)) {
            return found.text;
        }
    } catch (const std::exception&) {
        // No fontconfig: the line pattern stands in.
    }
    return std::nullopt;
}

std::string num(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// RGB content ends in BT.709 limited-range 4:2:0, as a camera's file holds it.
const char* const TO_BT709_420 = "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p";

// The filter graph that draws one pattern at one size, ending in yuv420p.
std::string pattern_graph(const std::string& pattern, int height, const fs::path& work) {
    const int width = height * 16 / 9;
    const std::string size = dimensions(height);
    const std::string source = "s=" + size + ":r=" + std::to_string(CLIP_RATE) +
                               ":d=" + num(static_cast<double>(CLIP_FRAMES) / CLIP_RATE);
    const double scale = height / 1080.0;
    if (pattern == "bars") {
        return "smptehdbars=" + source + ",format=yuv420p";
    }
    if (pattern == "zoneplate") {
        // Rings whose frequency rises from the centre to the limit of each plane
        // at the corners (half a cycle per pixel in luma, per chroma pixel in
        // chroma), drifting from frame to frame. X/SW and Y/SH are luma
        // coordinates on every plane.
        const std::string cx = num(width / 2.0);
        const std::string cy = num(height / 2.0);
        const std::string corner = num(std::hypot(width / 2.0, height / 2.0));
        const std::string r2 =
            "((X/SW-" + cx + ")*(X/SW-" + cx + ")+(Y/SH-" + cy + ")*(Y/SH-" + cy + "))";
        const std::string phase = "PI*" + r2 + "/(2*" + corner + ")";
        const std::string chroma_phase = "PI*" + r2 + "/(4*" + corner + ")+N";
        return "nullsrc=" + source + ",format=yuv420p,geq=lum='128+100*cos(" + phase +
               "+N)':cb='128+60*cos(" + chroma_phase + ")':cr='128+60*sin(" + chroma_phase + ")'";
    }
    if (pattern == "skin") {
        // From a light to a dark skin tone across the width, a slight vertical
        // shading: shallow 8-bit steps, where banding and dither show.
        const std::string t = "(X/W+N/100)";
        const std::string v = "(Y/H)";
        const auto channel = [&](int light, int dark) {
            return "'" + std::to_string(light) + "-" + std::to_string(light - dark) + "*" + t +
                   "-12*" + v + "'";
        };
        return "nullsrc=" + source + ",format=gbrp,geq=r=" + channel(236, 96) +
               ":g=" + channel(194, 58) + ":b=" + channel(168, 40) + "," + TO_BT709_420;
    }
    // Fine text: dark and coloured lines of small type, or lines one pixel wide
    // when no font is found.
    const std::string background = "color=c=0xf2f0ea:" + source;
    const std::optional<std::string> font = dejavu_font();
    if (!font) {
        return background + ",format=yuv420p,geq=lum='if(lt(mod(X+floor(Y/48)\\,4)\\,1)\\,40\\,"
                            "220)':cb='if(lt(mod(Y\\,3)\\,1)\\,200\\,128)':cr=128";
    }
    const fs::path text_file = work / "fine-text.txt";
    {
        std::ofstream text(text_file, std::ios::binary);
        for (int line = 0; line < 40; ++line) {
            text << "Portez ce vieux whisky au juge blond qui fume. 0123456789 Ærøskøbing, "
                    "ça déçoit l'œil : « À bientôt » — THE QUICK BROWN FOX, ilI1| "
                 << line << "\n";
        }
    }
    const auto drawtext = [&](int size_px, const std::string& colour, int x, int y,
                              const std::string& extra) {
        return "drawtext=fontfile='" + *font + "':textfile='" + text_file.string() +
               "':expansion=none:fontsize=" + std::to_string(size_px) + ":fontcolor=" + colour +
               ":x=" + std::to_string(x) + ":y=" + std::to_string(y) + extra;
    };
    const int small = static_cast<int>(std::lround(11 * scale));
    const int medium = static_cast<int>(std::lround(16 * scale));
    return background + "," + drawtext(small, "black", 8, 8, ":line_spacing=2") + "," +
           drawtext(medium, "0xd01010", width / 2, 8, ":line_spacing=3") + "," +
           drawtext(medium, "0xffe040", width / 2, height / 2,
                    ":box=1:boxcolor=0x1830a0:line_spacing=3") +
           "," + TO_BT709_420;
}

void make_clip(const Clip& clip, const fs::path& work) {
    if (fs::exists(clip.path)) {
        return;
    }
    std::vector<std::string> args = ffmpeg_args();
    const std::string tags = clip.tags == Tags::Bt709
                                 ? "setparams=color_primaries=bt709:color_trc=bt709:"
                                   "colorspace=bt709:range=tv"
                                 : "setparams=color_primaries=unknown:color_trc=unknown:"
                                   "colorspace=unknown:range=unknown";
    args.insert(args.end(), {"-loglevel", "error", "-f", "lavfi", "-i",
                             pattern_graph(clip.pattern, clip.height, work) + "," + tags, "-c:v",
                             "libx264", "-qp", "0", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    if (clip.tags == Tags::Bt709) {
        args.insert(args.end(), {"-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace",
                                 "bt709", "-color_range", "tv"});
    }
    const fs::path partial = work / ("partial-" + clip.path.filename().string());
    args.push_back(partial.string());
    run_checked(args, "ffmpeg (clip " + clip.path.filename().string() + ")");
    fs::rename(partial, clip.path);
}

std::vector<Clip> make_clips(const fs::path& work) {
    fs::create_directories(work);
    std::vector<Clip> clips;
    for (const std::string pattern : {"bars", "text", "zoneplate", "skin"}) {
        for (const int height : {720, 1080, 2160}) {
            for (const Tags tags : {Tags::Bt709, Tags::None}) {
                Clip clip{pattern, height, tags, work / clip_name(pattern, height, tags)};
                make_clip(clip, work);
                clips.push_back(clip);
            }
        }
    }
    return clips;
}

// ------------------------------------------------------------- the reference

// Where a clip's 4:2:0 chroma samples lie, in swscale's units (1/256 of a luma
// pixel from the first luma sample), as the clip's chroma_location tag says.
// Untagged: left, between the lines, as libmpv and H.264's default assume.
struct ChromaSiting {
    std::string tag; // ffprobe's name, "unspecified" when absent
    int horizontal = 0;
    int vertical = 128;
};

ChromaSiting chroma_siting(const fs::path& clip) {
    const Output probed = run_checked(
        {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
         "stream=chroma_location", "-of", "default=noprint_wrappers=1:nokey=1", clip.string()},
        "ffprobe (chroma location of " + clip.filename().string() + ")");
    std::string tag = probed.text.substr(0, probed.text.find_first_of("\r\n"));
    // av_chroma_location_enum_to_pos's table.
    static const std::map<std::string, std::pair<int, int>> positions = {
        {"left", {0, 128}}, {"center", {128, 128}},   {"topleft", {0, 0}},
        {"top", {128, 0}},  {"bottomleft", {0, 256}}, {"bottom", {128, 256}},
    };
    const auto found = positions.find(tag);
    if (found == positions.end()) {
        return {tag.empty() ? "unspecified" : tag, 0, 128};
    }
    return {tag, found->second.first, found->second.second};
}

// FFmpeg's accurate bicubic with full chroma interpolation. Every clip is read
// as BT.709 limited range: the untagged ones too, as libmpv reads untagged HD
// (FFmpeg alone would take BT.601), with the chroma siting the clip is tagged
// with (chroma_siting).
std::string reference_scale(QSize size, const ChromaSiting& siting,
                            const std::string& matrix = "bt709") {
    return "scale=" + std::to_string(size.width()) + ":" + std::to_string(size.height()) +
           ":flags=bicubic+accurate_rnd+full_chroma_int+full_chroma_inp:in_color_matrix=" + matrix +
           ":in_range=tv:out_range=pc:in_h_chr_pos=" + std::to_string(siting.horizontal) +
           ":in_v_chr_pos=" + std::to_string(siting.vertical) + ",format=rgb24";
}

void make_reference(const fs::path& clip, int frame, QSize size, const fs::path& png,
                    const std::string& matrix = "bt709") {
    std::vector<std::string> args = ffmpeg_args();
    args.insert(args.end(), {"-loglevel", "error", "-i", clip.string(), "-vf",
                             "select=eq(n\\," + std::to_string(frame) + ")," +
                                 reference_scale(size, chroma_siting(clip), matrix),
                             "-fps_mode", "passthrough", "-frames:v", "1", png.string()});
    run_checked(args, "ffmpeg (reference " + png.filename().string() + ")");
}

struct Comparison {
    double psnr = 0;
    double ssim = 0;
    std::vector<std::pair<std::string, double>> ssim_channels;
};

double parse_figure(const std::string& text) {
    if (text == "inf") {
        return std::numeric_limits<double>::infinity();
    }
    return std::stod(text);
}

// Both pictures as planar RGB of one size, through FFmpeg's ssim and psnr filters.
Comparison compare(const fs::path& shown, const fs::path& reference) {
    std::vector<std::string> args = ffmpeg_args();
    args.insert(args.end(), {"-loglevel", "info", "-i", shown.string(), "-i", reference.string(),
                             "-filter_complex",
                             "[0:v]format=gbrp,split[a1][a2];[1:v]format=gbrp,split[b1][b2];"
                             "[a1][b1]ssim[s];[a2][b2]psnr[p]",
                             "-map", "[s]", "-f", "null", "-", "-map", "[p]", "-f", "null", "-"});
    const Output output = run_checked(args, "ffmpeg (comparison)");
    // SSIM is negative for pictures that are anticorrelated (another frame of a
    // moving pattern).
    static const std::regex ssim_line(R"(SSIM (.*?)All:(-?[0-9.]+))");
    static const std::regex psnr_line(R"(PSNR .*average:([0-9.]+|inf))");
    static const std::regex channel(R"(([A-Za-z]+):(-?[0-9.]+))");
    std::smatch found;
    Comparison result;
    if (!std::regex_search(output.text, found, ssim_line)) {
        throw std::runtime_error("no SSIM in ffmpeg's output:\n" + output.text);
    }
    result.ssim = parse_figure(found[2]);
    const std::string channels = found[1];
    for (auto it = std::sregex_iterator(channels.begin(), channels.end(), channel);
         it != std::sregex_iterator(); ++it) {
        result.ssim_channels.emplace_back((*it)[1], std::stod((*it)[2]));
    }
    if (!std::regex_search(output.text, found, psnr_line)) {
        throw std::runtime_error("no PSNR in ffmpeg's output:\n" + output.text);
    }
    result.psnr = parse_figure(found[1]);
    return result;
}

// Runs jobs COMPARE_JOBS at a time beside the caller's own work; results in the
// order the jobs were added.
template <typename Result> class JobQueue {
public:
    void add(std::function<Result()> job) {
        if (running_.size() - results_.size() >= COMPARE_JOBS) {
            results_.push_back(running_[results_.size()].get());
        }
        running_.push_back(std::async(std::launch::async, std::move(job)));
    }

    std::vector<Result> finish() {
        while (results_.size() < running_.size()) {
            results_.push_back(running_[results_.size()].get());
        }
        return std::move(results_);
    }

private:
    std::vector<std::future<Result>> running_;
    std::vector<Result> results_;
};

// ------------------------------------------------------- what the surface shows

std::string size_text(QSize size) {
    return std::to_string(size.width()) + "x" + std::to_string(size.height());
}

std::string file_safe(const std::string& name) {
    std::string safe;
    for (const char c : name) {
        safe += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
    }
    return safe.empty() ? "application" : safe;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A clip opened paused in an offscreen player, its frames sought exactly and
// rendered by the surface, as the window does.
class SurfaceSession {
public:
    explicit SurfaceSession(const Variant& variant) : player_(PlayerRole::Offscreen) {
        // The application chooses its conversion per render; a variant's own
        // options must hold instead.
        player_.set_automatic_conversion(variant.properties.empty());
        for (const auto& [name, value] : variant.properties) {
            player_.set(QString::fromStdString(name), QString::fromStdString(value));
        }
        surface_.show();
    }

    void open(const fs::path& clip) {
        player_.set(QStringLiteral("pause"), QStringLiteral("yes"));
        player_.command({QStringLiteral("loadfile"), QString::fromStdString(clip.string()),
                         QStringLiteral("replace")});
        wait_for(FILE_LOADED);
        wait_for(PLAYBACK_RESTART);
    }

    // Seeks exactly to the frame; libmpv holds each new frame until it is
    // rendered, and the one there once playback has restarted is the frame asked for.
    void seek(int frame) {
        const double target = static_cast<double>(frame) / CLIP_RATE;
        while (player_.frame_available()) {
            surface_.draw_frame(player_);
        }
        player_.command({QStringLiteral("seek"), QString::number(target, 'f', 6),
                         QStringLiteral("absolute+exact")});
        bool restarted = false;
        bool rendered = false;
        const Clock::time_point start = Clock::now();
        while (!(restarted && (rendered || seconds_since(start) > 1.0))) {
            while (const std::optional<PlayerEvent> event = player_.wait_event(0)) {
                fail_on_error(*event);
                restarted = restarted || event->id == PLAYBACK_RESTART;
            }
            if (player_.frame_available()) {
                surface_.draw_frame(player_);
                rendered = true;
                continue;
            }
            if (seconds_since(start) > PLAYER_TIMEOUT) {
                throw std::runtime_error("libmpv did not show the frame sought");
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        const double shown = player_.number(QStringLiteral("time-pos"), -1).value_or(-1);
        if (std::abs(shown - target) > 0.25 / CLIP_RATE) {
            throw std::runtime_error("libmpv shows " + std::to_string(shown) + " s for frame " +
                                     std::to_string(frame) + " at " + std::to_string(target) +
                                     " s");
        }
    }

    // The surface at this size, its frame rendered again, as the user sees it.
    QImage shown_at(QSize size) {
        surface_.resize(size);
        QCoreApplication::processEvents();
        surface_.draw_frame(player_);
        return surface_.grab().toImage();
    }

private:
    void fail_on_error(const PlayerEvent& event) {
        if (event.id == END_FILE && event.details && event.details->first == END_ERROR) {
            throw std::runtime_error("libmpv cannot play the clip: " +
                                     player_.error_text(event.details->second).toStdString());
        }
    }

    void wait_for(int id) {
        const Clock::time_point start = Clock::now();
        for (;;) {
            const double left = PLAYER_TIMEOUT - seconds_since(start);
            if (left <= 0) {
                throw std::runtime_error("libmpv does not answer");
            }
            if (const std::optional<PlayerEvent> event = player_.wait_event(left)) {
                fail_on_error(*event);
                if (event->id == id) {
                    return;
                }
            }
        }
    }

    Player player_;
    VideoSurface surface_;
};

// ------------------------------------------------------------- VLC's picture

// Starts argv in the background, its output thrown away, with these variables
// added to the environment.
pid_t spawn_quiet(const std::vector<std::string>& argv, const std::vector<std::string>& extra) {
    std::vector<char*> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        environment.push_back(*variable);
    }
    for (const std::string& variable : extra) {
        environment.push_back(const_cast<char*>(variable.c_str()));
    }
    environment.push_back(nullptr);
    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned =
        posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + argv[0]);
    }
    return pid;
}

void stop(pid_t pid) {
    kill(pid, SIGTERM);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// A background process that ends with its owner.
class Background {
public:
    Background(const std::vector<std::string>& argv, const std::vector<std::string>& extra = {})
        : pid_(spawn_quiet(argv, extra)) {}
    ~Background() { stop(pid_); }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

private:
    pid_t pid_;
};

// VLC refuses to run as root: it asks geteuid() once, in its main, and the
// preloaded library answers an ordinary user's id (bench/unprivileged.cpp).
std::vector<std::string> vlc_environment(const std::string& display) {
    std::vector<std::string> environment{"DISPLAY=" + display};
    if (geteuid() == 0) {
        environment.push_back(std::string("LD_PRELOAD=") + ORMEL_UNPRIVILEGED_LIBRARY);
    }
    return environment;
}

struct VlcWindows {
    std::string top;   // VLC's own window, resized like ours
    std::string video; // its child that the video output draws into
};

// VLC's windows, as xwininfo shows the tree; absent until both are there.
std::optional<VlcWindows> vlc_windows(const std::string& display) {
    const Output tree = run({"env", "DISPLAY=" + display, "xwininfo", "-root", "-tree"});
    static const std::regex top(R"((0x[0-9a-f]+) "VLC media player")");
    static const std::regex child(R"(\n\s*(0x[0-9a-f]+) )");
    std::smatch found;
    if (!std::regex_search(tree.text, found, top)) {
        return std::nullopt;
    }
    VlcWindows windows{found[1].str(), {}};
    const std::string rest = found.suffix();
    if (!std::regex_search(rest, found, child)) {
        return std::nullopt;
    }
    windows.video = found[1].str();
    return windows;
}

// The figures of each comparison into its row, in order.
void fill(std::vector<QualityRow>& rows, const std::vector<Comparison>& figures) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].psnr = figures[i].psnr;
        rows[i].ssim = figures[i].ssim;
        rows[i].ssim_channels = figures[i].ssim_channels;
    }
}

bool same_bytes(const fs::path& a, const fs::path& b) {
    std::ifstream first(a, std::ios::binary);
    std::ifstream second(b, std::ios::binary);
    const std::string one((std::istreambuf_iterator<char>(first)),
                          std::istreambuf_iterator<char>());
    const std::string two((std::istreambuf_iterator<char>(second)),
                          std::istreambuf_iterator<char>());
    return !one.empty() && one == two;
}

std::string free_display() {
    for (int n = 180; n < 280; ++n) {
        if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) &&
            !fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) {
            return ":" + std::to_string(n);
        }
    }
    throw std::runtime_error("no free X display");
}

QSize window_size(const std::string& display, const std::string& window) {
    const Output info = run({"env", "DISPLAY=" + display, "xwininfo", "-id", window});
    static const std::regex width(R"(Width: (\d+))");
    static const std::regex height(R"(Height: (\d+))");
    std::smatch w;
    std::smatch h;
    if (!std::regex_search(info.text, w, width) || !std::regex_search(info.text, h, height)) {
        return {};
    }
    return {std::stoi(w[1]), std::stoi(h[1])};
}

} // namespace

// libmpv's own conversion options, which the application changes: each variant
// starts from them, so that it is what its name says whatever the application sets.
std::vector<std::pair<std::string, std::string>>
from_libmpv_defaults(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::vector<std::pair<std::string, std::string>> options = {
        {"sws-allow-zimg", "yes"},          {"sws-fast", "no"},
        {"sws-scaler", "lanczos"},          {"zimg-scaler", "lanczos"},
        {"zimg-scaler-chroma", "bilinear"}, {"zimg-dither", "random"},
        {"zimg-threads", "auto"},
    };
    for (const auto& change : changes) {
        const auto same = std::find_if(options.begin(), options.end(), [&change](const auto& o) {
            return o.first == change.first;
        });
        if (same != options.end()) {
            same->second = change.second;
        } else {
            options.push_back(change);
        }
    }
    return options;
}

std::vector<Variant> default_variants() {
    const std::pair<std::string, std::string> one_thread{"zimg-threads", "1"};
    return {
        {"", {}},
        {"libmpv's defaults", from_libmpv_defaults({})},
        {"zimg, 1 thread", from_libmpv_defaults({one_thread})},
        {"swscale fast",
         from_libmpv_defaults(
             {{"sws-allow-zimg", "no"}, {"sws-fast", "yes"}, {"sws-scaler", "bicubic"}})},
        {"swscale fast bilinear",
         from_libmpv_defaults(
             {{"sws-allow-zimg", "no"}, {"sws-fast", "yes"}, {"sws-scaler", "bilinear"}})},
        {"zimg bicubic", from_libmpv_defaults({{"zimg-scaler", "bicubic"}, one_thread})},
        {"zimg no dither", from_libmpv_defaults({{"zimg-dither", "no"}, one_thread})},
        // Chroma by the reference's own kernel, undithered as the reference is.
        {"zimg chroma bicubic, no dither",
         from_libmpv_defaults(
             {{"zimg-scaler-chroma", "bicubic"}, {"zimg-dither", "no"}, one_thread})},
    };
}

Variant parse_variant(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) {
        throw std::invalid_argument("a variant is name:prop=value,prop=value, not \"" +
                                    std::string(text) + "\"");
    }
    Variant variant{std::string(text.substr(0, colon)), {}};
    std::string_view rest = text.substr(colon + 1);
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        const auto equals = item.find('=');
        if (equals == std::string_view::npos || equals == 0) {
            throw std::invalid_argument("\"" + std::string(item) + "\" in \"" + std::string(text) +
                                        "\" is not prop=value");
        }
        variant.properties.emplace_back(item.substr(0, equals), item.substr(equals + 1));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return variant;
}

std::vector<QSize> default_render_sizes() {
    return {{1280, 720}, {1920, 1080}, {2560, 1440}};
}

std::vector<QualityRow> measure_picture_quality(const fs::path& work,
                                                const std::vector<Variant>& variants,
                                                const std::vector<QSize>& sizes) {
    const std::vector<Clip> clips = make_clips(work);
    const fs::path frames = work / "frames";
    fs::create_directories(frames);
    const auto picture = [&frames](const Clip& clip, QSize size, const std::string& kind) {
        return frames / (clip.path.stem().string() + "-f" + std::to_string(MEASURED_FRAME) + "-" +
                         size_text(size) + "-" + kind + ".png");
    };

    // One reference per clip and size, whatever the variant.
    JobQueue<int> references;
    for (const Clip& clip : clips) {
        for (const QSize size : sizes) {
            references.add([clip, size, png = picture(clip, size, "reference")] {
                make_reference(clip.path, MEASURED_FRAME, size, png);
                return 0;
            });
        }
    }
    references.finish();

    // The pictures are saved and compared while the next ones are rendered; only
    // those that miss the target are kept.
    std::vector<QualityRow> rows;
    JobQueue<Comparison> comparisons;
    for (const Variant& variant : variants) {
        SurfaceSession session(variant);
        for (const Clip& clip : clips) {
            session.open(clip.path);
            session.seek(MEASURED_FRAME);
            for (const QSize size : sizes) {
                const QImage shown = session.shown_at(size);
                if (shown.size() != size) {
                    throw std::runtime_error("the surface's picture is " + size_text(shown.size()) +
                                             ", not " + size_text(size));
                }
                rows.push_back(
                    {clip.path.filename().string(), MEASURED_FRAME, size, variant.name, 0, 0, {}});
                comparisons.add([shown, png = picture(clip, size, file_safe(variant.name)),
                                 reference = picture(clip, size, "reference")] {
                    // zlib's fastest level: these pictures are read once.
                    if (!shown.save(QString::fromStdString(png.string()), "PNG", 80)) {
                        throw std::runtime_error("cannot save " + png.string());
                    }
                    Comparison figures = compare(png, reference);
                    if (figures.ssim >= SSIM_TARGET) {
                        fs::remove(png);
                    }
                    return figures;
                });
            }
        }
    }
    fill(rows, comparisons.finish());
    return rows;
}

std::vector<QualityRow> measure_vlc_quality(const fs::path& work, const std::vector<QSize>& sizes) {
    const std::vector<Clip> clips = make_clips(work);
    const fs::path frames = work / "frames";
    fs::create_directories(frames);
    const int last = CLIP_FRAMES - 1;
    const auto picture = [&frames](const Clip& clip, int frame, QSize size,
                                   const std::string& kind) {
        return frames / (clip.path.stem().string() + "-f" + std::to_string(frame) + "-" +
                         size_text(size) + "-" + kind);
    };
    const QSize largest = *std::max_element(sizes.begin(), sizes.end(), [](QSize a, QSize b) {
        return a.width() * a.height() < b.width() * b.height();
    });
    const std::string display = free_display();
    const Background server({"Xvfb", display, "-screen", "0",
                             std::to_string(std::max(3840, largest.width())) + "x" +
                                 std::to_string(std::max(2160, largest.height())) + "x24",
                             "-nolisten", "tcp"});
    std::vector<QualityRow> rows;
    JobQueue<Comparison> comparisons;
    for (const Clip& clip : clips) {
        for (const QSize size : sizes) {
            for (const int frame : {last - 1, last}) {
                make_reference(clip.path, frame, size, picture(clip, frame, size, "reference.png"));
            }
        }
        // Paused on the last frame once played. VLC drops the frames it decodes too late
        // (a lossless 2160p frame takes longer than its 40 ms) and would then pause on
        // an earlier one: every frame is shown here, whatever it costs.
        const Background vlc({"cvlc", "--avcodec-hw=none", "--vout=xcb_x11", "--no-audio",
                              "--no-osd", "--no-video-title-show", "--no-drop-late-frames",
                              "--no-skip-frames", "--play-and-pause", "-I", "dummy",
                              clip.path.string()},
                             vlc_environment(display));
        std::optional<VlcWindows> windows;
        const Clock::time_point start = Clock::now();
        while (!windows) {
            if (seconds_since(start) > PLAYER_TIMEOUT) {
                throw std::runtime_error("VLC shows no window for " + clip.path.string());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            windows = vlc_windows(display);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // the clip lasts 0.2 s
        for (const QSize size : sizes) {
            // VLC may still be adapting its window to the video: asked again until it holds.
            const Clock::time_point resized = Clock::now();
            for (int attempt = 0; window_size(display, windows->video) != size; ++attempt) {
                if (seconds_since(resized) > 10) {
                    throw std::runtime_error("VLC's window does not take the size " +
                                             size_text(size));
                }
                if (attempt % 10 == 0) {
                    if (const std::optional<VlcWindows> now = vlc_windows(display)) {
                        windows = now;
                    }
                    run_checked({"env", "DISPLAY=" + display, "xdotool", "windowsize", windows->top,
                                 std::to_string(size.width()), std::to_string(size.height())},
                                "xdotool");
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            // Paused, VLC converts its last picture again at the new size: read the
            // window until two readings 300 ms apart are the same.
            const fs::path shown = picture(clip, last, size, "vlc.xwd");
            const fs::path again = picture(clip, last, size, "vlc-again.xwd");
            const auto capture = [&](const fs::path& file) {
                run_checked({"env", "DISPLAY=" + display, "xwd", "-silent", "-id", windows->video,
                             "-out", file.string()},
                            "xwd");
            };
            capture(shown);
            for (int reading = 0;; ++reading) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                capture(again);
                if (same_bytes(shown, again)) {
                    break;
                }
                if (reading == 20) {
                    throw std::runtime_error("VLC's picture does not settle at " + size_text(size));
                }
                fs::rename(again, shown);
            }
            fs::remove(again);
            rows.push_back({clip.path.filename().string(), last, size, "VLC xcb_x11", 0, 0, {}});
            comparisons.add([shown, name = clip.path.filename().string(), size,
                             reference = picture(clip, last, size, "reference.png"),
                             previous = picture(clip, last - 1, size, "reference.png")] {
                Comparison figures = compare(shown, reference);
                // The frame shown is the one measured: for a moving pattern the
                // frame before scores clearly lower.
                if (compare(shown, previous).ssim > figures.ssim) {
                    throw std::runtime_error("VLC shows an earlier frame than the last of " + name +
                                             " at " + size_text(size));
                }
                if (figures.ssim >= SSIM_TARGET) {
                    fs::remove(shown);
                }
                return figures;
            });
        }
    }
    fill(rows, comparisons.finish());
    return rows;
}

std::vector<QualityMinimum> minimum_ssim(const std::vector<QualityRow>& rows) {
    std::vector<QualityMinimum> minima;
    for (const QualityRow& row : rows) {
        const auto same = std::find_if(minima.begin(), minima.end(), [&](const QualityMinimum& m) {
            return m.size == row.size && m.variant == row.variant;
        });
        if (same == minima.end()) {
            minima.push_back({row.size, row.variant, row.ssim, row.clip});
        } else if (row.ssim < same->ssim) {
            same->ssim = row.ssim;
            same->clip = row.clip;
        }
    }
    std::stable_sort(minima.begin(), minima.end(),
                     [](const QualityMinimum& a, const QualityMinimum& b) {
                         return a.size.width() * a.size.height() < b.size.width() * b.size.height();
                     });
    return minima;
}

namespace {

std::string variant_label(const std::string& name) {
    return name.empty() ? "application" : name;
}

} // namespace

void print_quality(const std::vector<QualityRow>& rows, std::FILE* out) {
    std::fprintf(out,
                 "Picture quality: VideoSurface::grab() against FFmpeg's scale "
                 "(bicubic+accurate_rnd+full_chroma_int+full_chroma_inp) of the same frame to the "
                 "same size, both planar RGB, by FFmpeg's ssim and psnr filters. Every clip is "
                 "read as BT.709 limited range, the untagged ones too: libmpv takes untagged HD "
                 "and UHD for BT.709 (FFmpeg alone would take BT.601); 4:2:0 chroma sited as the "
                 "clip's chroma_location tag says (every generated clip: left, between the "
                 "lines; untagged would be taken as left, as libmpv does).\n");
    std::fprintf(out, "  %-28s %5s %-10s %-32s %8s %8s  %s\n", "clip", "frame", "size", "variant",
                 "PSNR dB", "SSIM", "SSIM per channel");
    for (const QualityRow& row : rows) {
        std::string channels;
        for (const auto& [name, value] : row.ssim_channels) {
            channels += name + " " + num(std::round(value * 1e4) / 1e4) + "  ";
        }
        std::fprintf(out, "  %-28s %5d %-10s %-32s %8.2f %8.4f  %s\n", row.clip.c_str(), row.frame,
                     size_text(row.size).c_str(), variant_label(row.variant).c_str(), row.psnr,
                     row.ssim, channels.c_str());
    }
    std::fprintf(out, "Minimum SSIM by surface size and variant (target >= %.2f):\n", SSIM_TARGET);
    const std::vector<QualityMinimum> minima = minimum_ssim(rows);
    std::vector<std::pair<std::string, bool>> everywhere; // by variant, in the order first met
    for (const QualityMinimum& m : minima) {
        const bool met = m.ssim >= SSIM_TARGET;
        std::fprintf(out, "  %-10s %-32s %.4f  %-7s (at %s)\n", size_text(m.size).c_str(),
                     variant_label(m.variant).c_str(), m.ssim, met ? "met" : "NOT MET",
                     m.clip.c_str());
        const auto known = std::find_if(everywhere.begin(), everywhere.end(),
                                        [&](const auto& v) { return v.first == m.variant; });
        if (known == everywhere.end()) {
            everywhere.emplace_back(m.variant, met);
        } else {
            known->second = known->second && met;
        }
    }
    std::fprintf(out, "SSIM target at every size:");
    for (const auto& [variant, met] : everywhere) {
        std::fprintf(out, " %s %s;", variant_label(variant).c_str(), met ? "met" : "NOT MET");
    }
    std::fprintf(out, "\n");
}

HarnessCheck check_harness(const fs::path& work) {
    make_clips(work);
    const fs::path frames = work / "frames";
    fs::create_directories(frames);
    const fs::path bars = work / clip_name("bars", 1080, Tags::Bt709);
    const fs::path rings = work / clip_name("zoneplate", 1080, Tags::Bt709);
    const QSize size(1920, 1080);
    const fs::path right = frames / "harness-bt709.png";
    const fs::path wrong = frames / "harness-bt601.png";
    const fs::path frame = frames / "harness-zoneplate-measured.png";
    const fs::path next = frames / "harness-zoneplate-next.png";
    make_reference(bars, MEASURED_FRAME, size, right);
    make_reference(bars, MEASURED_FRAME, size, wrong, "bt601");
    make_reference(rings, MEASURED_FRAME, size, frame);
    make_reference(rings, MEASURED_FRAME + 1, size, next);
    const Comparison self = compare(right, right);
    const Comparison off = compare(wrong, right);
    const Comparison later = compare(next, frame);
    return {self.ssim, self.psnr, off.ssim, off.psnr, later.ssim, later.psnr};
}

void print_harness(const HarnessCheck& check, std::FILE* out) {
    std::fprintf(out,
                 "Harness check at 1920x1080: the 1080p colour bars' reference against itself SSIM "
                 "%.4f PSNR %.2f dB, against a conversion by the wrong matrix (BT.601) SSIM %.4f "
                 "PSNR %.2f dB; the 1080p zone plate's next frame against the measured one SSIM "
                 "%.4f PSNR %.2f dB\n",
                 check.self_ssim, check.self_psnr, check.wrong_matrix_ssim, check.wrong_matrix_psnr,
                 check.next_frame_ssim, check.next_frame_psnr);
}

} // namespace ormel::bench
