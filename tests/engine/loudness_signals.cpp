#include "tests/engine/loudness_signals.h"

#include "tests/support/test_support.h"

#include <chrono>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace ormel::test {

std::string sine_sequence(const std::vector<Stretch>& stretches, int times) {
    double period = 0;
    for (const Stretch& stretch : stretches) {
        period += stretch.seconds;
    }
    // The level at time t: nested ifs over the stretches of one period.
    std::ostringstream level;
    level.precision(17);
    const std::string time = times > 1 ? "mod(t," + std::to_string(period) + ")" : "t";
    double end = 0;
    for (std::size_t i = 0; i < stretches.size(); ++i) {
        end += stretches[i].seconds;
        const double amplitude = std::pow(10.0, stretches[i].dbfs / 20.0);
        if (i + 1 < stretches.size()) {
            level << "if(lt(" << time << "," << end << ")," << amplitude << ",";
        } else {
            level << amplitude;
        }
    }
    for (std::size_t i = 1; i < stretches.size(); ++i) {
        level << ")";
    }
    return level.str() + "*sin(2*PI*1000*t)";
}

void write_signal(const std::filesystem::path& target, const std::vector<std::string>& channels,
                  const std::string& layout, double seconds, int rate) {
    std::string expressions;
    for (const std::string& channel : channels) {
        expressions += (expressions.empty() ? "" : "|") + channel;
    }
    const CommandResult result =
        run_ffmpeg({"-f", "lavfi", "-i",
                    "aevalsrc=exprs='" + expressions + "':s=" + std::to_string(rate) +
                        ":c=" + layout + ":d=" + std::to_string(seconds),
                    "-c:a", "pcm_f32le", target.string()});
    if (result.status != 0) {
        throw std::runtime_error("ffmpeg failed for " + target.string() + ":\n" + result.output);
    }
}

void write_clip(const std::filesystem::path& target, const std::string& sound, double seconds) {
    std::vector<std::string> argv = {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25"};
    if (!sound.empty()) {
        argv.insert(argv.end(), {"-f", "lavfi", "-i",
                                 "aevalsrc=exprs='" + sound + "|" + sound + "':s=48000:c=stereo",
                                 "-c:a", "flac"});
    }
    argv.insert(argv.end(), {"-t", std::to_string(seconds), "-c:v", "libx264", "-preset",
                             "ultrafast", "-g", "25", target.string()});
    const CommandResult result = run_ffmpeg(argv);
    if (result.status != 0) {
        throw std::runtime_error("ffmpeg failed for " + target.string() + ":\n" + result.output);
    }
}

LoudnessMeasurement::State measure(const std::filesystem::path& file, Loudness& result) {
    LoudnessMeasurement measurement(QString::fromStdString(file.string()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (measurement.poll() == LoudnessMeasurement::State::Measuring) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("the measurement did not end: " + file.string());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(12));
    }
    if (measurement.result().has_value()) {
        result = *measurement.result();
    }
    return measurement.state();
}

} // namespace ormel::test
