// How long the loudness measurement of a spot takes, and what its polls cost the
// GUI thread.
//
// Run, from the top of the repository (needs ffmpeg; scripts/setup):
//   scripts/build --target loudness_bench && build/bench/loudness_bench [work folder] [rounds]
// Two 30 s spots (1920 × 1080 H.264 at 25 fps, with AAC stereo and with AAC 5.1)
// are generated with ffmpeg into the work folder (default: a folder beside this
// executable) and kept for the next run. Each round measures each spot as the
// window does: a LoudnessMeasurement polled every 12 ms until it ends. Printed
// per spot, median over the rounds: the wall time from the start to the figures
// against the spot's duration, the CPU seconds of the whole process (libmpv's
// threads included), the median and longest poll() call (the GUI thread's
// share), the measuring player's creation, the cancellation of a measurement
// under way (what opening another file costs the GUI thread), and ffmpeg's own
// ebur128 pass over the same file for comparison. Target: a small fraction of the spot's length.
#include "bench/measuring.h"
#include "engine/loudness.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using ormel::bench::Clock;
using ormel::bench::cpu_seconds;
using ormel::bench::median;
using ormel::bench::run;
using ormel::bench::seconds_since;

struct Spot {
    const char* name;
    const char* sound; // ffmpeg filter graph ending in [a]
};

struct Round {
    double wall = 0, cpu = 0, poll_median = 0, poll_max = 0, create = 0, ffmpeg = 0;
    double integrated = 0;
    double cancel = 0; // destroying a measurement under way, as a new file does
};

Round measure(const std::filesystem::path& file) {
    Round round;
    const double cpu_start = cpu_seconds();
    const auto start = Clock::now();
    ormel::LoudnessMeasurement measurement(QString::fromStdString(file.string()));
    round.create = seconds_since(start);
    std::vector<double> polls;
    for (;;) {
        const auto poll_start = Clock::now();
        const auto state = measurement.poll();
        polls.push_back(seconds_since(poll_start));
        if (state != ormel::LoudnessMeasurement::State::Measuring) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(12));
    }
    round.wall = seconds_since(start);
    round.cpu = cpu_seconds() - cpu_start;
    round.poll_median = median(polls);
    round.poll_max = *std::max_element(polls.begin(), polls.end());
    round.integrated = measurement.result() ? measurement.result()->integrated : 0;

    {
        auto running =
            std::make_unique<ormel::LoudnessMeasurement>(QString::fromStdString(file.string()));
        for (int i = 0; i < 5; ++i) {
            running->poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(12));
        }
        const auto cancel_start = Clock::now();
        running.reset();
        round.cancel = seconds_since(cancel_start);
    }

    const auto ffmpeg_start = Clock::now();
    run("ffmpeg -nostdin -v error -i '" + file.string() +
        "' -vn -af ebur128=peak=true -f null - 2>/dev/null");
    round.ffmpeg = seconds_since(ffmpeg_start);
    return round;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const std::filesystem::path folder =
        argc > 1 ? std::filesystem::path(argv[1])
                 : std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) /
                       "loudness_bench_clips";
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::filesystem::create_directories(folder);
    const double duration = 30;
    const std::vector<Spot> spots = {
        {"stereo",
         "anoisesrc=c=pink:r=48000:a=0.3:seed=1[l];anoisesrc=c=pink:r=48000:a=0.3:"
         "seed=2[r];[l][r]amerge=inputs=2,volume='0.4+0.3*sin(2*PI*0.3*t)':eval=frame[a]"},
        {"surround_5_1",
         "anoisesrc=c=pink:r=48000:a=0.2:seed=4[fl];anoisesrc=c=pink:r=48000:a=0.2:seed=5[fr];"
         "anoisesrc=c=pink:r=48000:a=0.3:seed=6[fc];anoisesrc=c=brown:r=48000:a=0.5:seed=7[lfe];"
         "anoisesrc=c=pink:r=48000:a=0.1:seed=8[bl];anoisesrc=c=pink:r=48000:a=0.1:seed=9[br];"
         "[fl][fr][fc][lfe][bl][br]join=inputs=6:channel_layout=5.1[a]"},
    };
    std::printf("%-13s %8s %8s %8s %10s %10s %9s %9s %9s %8s\n", "spot", "wall s", "of 30 s",
                "CPU s", "poll med", "poll max", "create", "cancel", "ffmpeg s", "I LUFS");
    for (const Spot& spot : spots) {
        const auto file = folder / (std::string(spot.name) + ".mp4");
        if (!std::filesystem::exists(file)) {
            run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 "
                "-filter_complex \"" +
                std::string(spot.sound) + "\" -map 0:v -map '[a]' -t " + std::to_string(duration) +
                " -c:v libx264 -preset veryfast -c:a aac -b:a 256k '" + file.string() + "'");
        }
        std::vector<Round> results;
        for (int i = 0; i < rounds; ++i) {
            results.push_back(measure(file));
        }
        const auto pick = [&results](double Round::*field) {
            std::vector<double> values;
            for (const Round& round : results) {
                values.push_back(round.*field);
            }
            return median(values);
        };
        const double wall = pick(&Round::wall);
        std::printf("%-13s %8.3f %7.1f%% %8.3f %8.3fms %8.3fms %7.1fms %7.1fms %9.3f %8.2f\n",
                    spot.name, wall, 100 * wall / duration, pick(&Round::cpu),
                    1000 * pick(&Round::poll_median), 1000 * pick(&Round::poll_max),
                    1000 * pick(&Round::create), 1000 * pick(&Round::cancel), pick(&Round::ffmpeg),
                    pick(&Round::integrated));
    }
    return 0;
}
