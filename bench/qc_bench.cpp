// How long the delivery checks of a spot take, against FFmpeg's own filters.
//
// Run, from the top of the repository (needs ffmpeg; scripts/setup):
//   scripts/build --target qc_bench && taskset -c 12,13 build/bench/qc_bench [work folder] [rounds]
// A 30 s spot (1920 × 1080 H.264 at 25 fps, AAC stereo) is generated with
// ffmpeg into the work folder (default: a folder beside this executable) and
// kept for the next run. Each round checks it fully as the window would: a
// CheckMeasurement polled every 12 ms until it ends. Printed, median over the
// rounds: the wall time and the CPU seconds of the whole process (libmpv's
// threads included), the longest poll() call in wall time and in the CPU time
// of the calling thread (the wall time also counts the moments the thread
// waited for a core that libmpv's threads held), the last call (the one that
// picks up the findings), the number of findings, then
// ffmpeg running the same filter graphs over the same file (`ffmpeg -i spot
// -filter_complex … -af … -f null -`) with its wall and CPU time, and the
// ratio of the CPU times; each round's figures first, then the median and the
// range. Targets: under 8 s of wall time on 2 cores, no more than 1.5 ×
// ffmpeg's CPU.
#include "bench/measuring.h"
#include "engine/checks.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <time.h>
#include <vector>

namespace {

using ormel::bench::Clock;
using ormel::bench::cpu_seconds;
using ormel::bench::median;
using ormel::bench::run;
using ormel::bench::seconds_since;

// The graph inside libmpv's text "@label:lavfi=graph=%N%graph".
std::string graph_of(const QString& filter) {
    const std::string text = filter.toStdString();
    const std::size_t open = text.find("graph=%") + 7;
    const std::size_t close = text.find('%', open);
    return text.substr(close + 1, std::stoul(text.substr(open, close - open)));
}

struct Round {
    double wall = 0, cpu = 0, poll_max = 0, poll_cpu_max = 0, poll_last = 0, findings = 0,
           ffmpeg_wall = 0, ffmpeg_cpu = 0;
    double ratio() const { return cpu / ffmpeg_cpu; }
};

void print_header() {
    std::printf("%8s %8s %10s %10s %10s %9s %12s %11s %10s\n", "wall s", "CPU s", "poll max",
                "poll CPU", "poll last", "findings", "ffmpeg wall", "ffmpeg CPU", "CPU ratio");
}

void print_round(const char* name, const Round& round) {
    std::printf("%8.2f %8.2f %8.2fms %8.2fms %8.2fms %9.0f %12.2f %11.2f %10.2f  %s\n", round.wall,
                round.cpu, 1000 * round.poll_max, 1000 * round.poll_cpu_max, 1000 * round.poll_last,
                round.findings, round.ffmpeg_wall, round.ffmpeg_cpu, round.ratio(), name);
}

// The CPU time of the calling thread, in seconds.
double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

Round measure(const std::filesystem::path& file) {
    Round round;
    const double cpu_start = cpu_seconds(RUSAGE_SELF);
    const auto start = Clock::now();
    ormel::CheckMeasurement measurement(QString::fromStdString(file.string()));
    std::vector<double> polls;
    for (;;) {
        const auto poll_start = Clock::now();
        const double poll_cpu_start = thread_cpu_seconds();
        const auto state = measurement.poll();
        polls.push_back(seconds_since(poll_start));
        round.poll_cpu_max = std::max(round.poll_cpu_max, thread_cpu_seconds() - poll_cpu_start);
        if (state != ormel::CheckMeasurement::State::Measuring) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(12));
    }
    round.wall = seconds_since(start);
    round.cpu = cpu_seconds(RUSAGE_SELF) - cpu_start;
    round.poll_max = *std::max_element(polls.begin(), polls.end());
    round.poll_last = polls.back();
    if (measurement.state() != ormel::CheckMeasurement::State::Done) {
        throw std::runtime_error("the checks failed: " + measurement.failure().toStdString());
    }
    round.findings = static_cast<double>(measurement.findings().size());
    for (const ormel::Finding& finding : measurement.findings()) {
        std::printf("finding: kind %d, frames %lld–%lld, value %g, share %g %c\n",
                    static_cast<int>(finding.kind), finding.first_frame, finding.last_frame,
                    finding.value, finding.share, finding.component == 0 ? ' ' : finding.component);
    }

    QTemporaryDir logs;
    const auto path = [&logs](const char* name) {
        return logs.filePath(QString::fromLatin1(name));
    };
    const ormel::CheckSettings settings;
    const std::string video = graph_of(ormel::checks_video_filter(
        path("luma.txt"), path("colour.txt"), path("flashes.txt"), settings));
    const std::string audio = graph_of(ormel::checks_audio_filter(path("sound.txt"), settings));
    const double children = cpu_seconds(RUSAGE_CHILDREN);
    const auto ffmpeg_start = Clock::now();
    run("ffmpeg -nostdin -v error -i '" + file.string() + "' -filter_complex \"[0:v]" + video +
        "\" -af \"" + audio + "\" -f null - 2>/dev/null");
    round.ffmpeg_wall = seconds_since(ffmpeg_start);
    round.ffmpeg_cpu = cpu_seconds(RUSAGE_CHILDREN) - children;
    return round;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const std::filesystem::path folder =
        argc > 1 ? std::filesystem::path(argv[1])
                 : std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) /
                       "qc_bench_clips";
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::filesystem::create_directories(folder);
    const auto file = folder / "spot_1080p25.mp4";
    if (!std::filesystem::exists(file)) {
        // Coded and tagged as BT.709, as an HD spot is.
        run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -f lavfi -i "
            "sine=frequency=1000:sample_rate=48000 -t 30 -vf "
            "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p -colorspace bt709 "
            "-color_primaries bt709 -color_trc bt709 -c:v libx264 -preset veryfast -g 50 -c:a aac "
            "-b:a 256k '" +
            file.string() + "'");
    }
    print_header();
    std::vector<Round> results;
    for (int i = 0; i < rounds; ++i) {
        results.push_back(measure(file));
        print_round("round", results.back());
    }
    const auto pick = [&results](auto of, auto choose) {
        std::vector<double> values;
        for (const Round& round : results) {
            values.push_back(std::invoke(of, round));
        }
        return choose(values);
    };
    const auto lowest = [](const std::vector<double>& values) {
        return *std::min_element(values.begin(), values.end());
    };
    const auto highest = [](const std::vector<double>& values) {
        return *std::max_element(values.begin(), values.end());
    };
    const auto summary = [&](const char* name, auto choose) {
        Round round;
        for (double Round::*field :
             {&Round::wall, &Round::cpu, &Round::poll_max, &Round::poll_cpu_max, &Round::poll_last,
              &Round::findings, &Round::ffmpeg_wall, &Round::ffmpeg_cpu}) {
            round.*field = pick(field, choose);
        }
        print_round(name, round);
    };
    print_header();
    summary("median", [](const std::vector<double>& values) { return median(values); });
    summary("lowest", lowest);
    summary("highest", highest);
    std::printf("CPU ratio %.2f–%.2f\n", pick(&Round::ratio, lowest), pick(&Round::ratio, highest));
    return 0;
}
