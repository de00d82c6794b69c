// The last picture's time as the headless player learns it, against ffprobe's
// timestamp of the video track's last frame, on clips whose sound runs on past
// the last picture and on the same pictures without sound, in four containers
// at four rates; and the files that have no last frame to find.

#include "engine/last_frame.h"
#include "journal/timecode.h"
#include "tests/support/clips.h"
#include "tests/support/grey_clip.h"
#include "tests/support/test_support.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>

namespace ormel {
namespace {

namespace fs = std::filesystem;
using test::Container;
using test::FrameRate;

QString path_of(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// Polls as the window's timer would until the measurement ends.
LastFrameMeasurement::State measure(LastFrameMeasurement& measurement) {
    // A bound for a measurement that never ends, not a speed target.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (measurement.poll() == LastFrameMeasurement::State::Measuring &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(12));
    }
    return measurement.state();
}

// ffprobe's timestamps of the video track's first and last decoded frames.
std::pair<double, double> ffprobe_frame_times(const fs::path& file) {
    const test::CommandResult result =
        test::run_command({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                           "frame=best_effort_timestamp_time", "-of", "csv=p=0", file.string()});
    EXPECT_EQ(result.status, 0) << result.output;
    double first = std::numeric_limits<double>::infinity();
    double last = -first;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        char* end = nullptr;
        const double time = std::strtod(line.c_str(), &end);
        if (end != line.c_str()) {
            first = std::min(first, time);
            last = std::max(last, time);
        }
    }
    return {first, last};
}

// The same pictures without the sound.
fs::path without_sound(const fs::path& clip, const test::TempDir& folder) {
    const fs::path target = folder / ("silent" + clip.extension().string());
    const test::CommandResult result =
        test::run_command({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", clip.string(), "-map",
                           "0:v", "-c", "copy", target.string()});
    EXPECT_EQ(result.status, 0) << result.output;
    return target;
}

using Param = std::tuple<Container, FrameRate, bool>;

class LastFrame : public ::testing::TestWithParam<Param> {};

TEST_P(LastFrame, IsTheLastFrameThatFfprobeReads) {
    const auto& [container, rate, sound] = GetParam();
    test::TempDir folder;
    const fs::path clip = sound ? test::grey_clip(container, rate)
                                : without_sound(test::grey_clip(container, rate), folder);
    const auto [first, last] = ffprobe_frame_times(clip);
    ASSERT_LT(first, last);

    LastFrameMeasurement measurement(path_of(clip));
    ASSERT_EQ(measure(measurement), LastFrameMeasurement::State::Done)
        << measurement.failure().toStdString();
    ASSERT_TRUE(measurement.last_frame_time().has_value());
    // libmpv counts time from the first frame.
    EXPECT_NEAR(*measurement.last_frame_time(), last - first, 2e-6);
    EXPECT_EQ(frame_of_position(stored_frame_start(*measurement.last_frame_time(), rate.fps()),
                                rate.fps()),
              static_cast<std::uint64_t>(test::GREY_CLIP_FRAMES - 1));
}

std::string param_name(const ::testing::TestParamInfo<Param>& info) {
    std::string rate = std::to_string(std::get<1>(info.param).numerator) + "_" +
                       std::to_string(std::get<1>(info.param).denominator);
    return test::container_name(std::get<0>(info.param)) + "_" + rate +
           (std::get<2>(info.param) ? "_sound" : "_no_sound");
}

INSTANTIATE_TEST_SUITE_P(Clips, LastFrame,
                         ::testing::Combine(::testing::ValuesIn(test::GREY_CONTAINERS),
                                            ::testing::ValuesIn(test::GREY_RATES),
                                            ::testing::Bool()),
                         param_name);

TEST(LastFrameWithout, PicturesFindsNoLastFrame) {
    test::TempDir folder;
    const fs::path sound = folder / "sound.wav";
    const fs::path still = folder / "still.png";
    for (const auto& [file, source] :
         {std::pair{sound, std::string("sine=duration=1")},
          std::pair{still, std::string("color=gray:size=64x48:duration=0.04")}}) {
        const test::CommandResult made =
            test::run_command({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                               source, "-frames:v", "1", file.string()});
        ASSERT_EQ(made.status, 0) << made.output;
        SCOPED_TRACE(file.filename().string());
        LastFrameMeasurement measurement(path_of(file));
        EXPECT_EQ(measure(measurement), LastFrameMeasurement::State::NoVideo);
        EXPECT_FALSE(measurement.last_frame_time().has_value());
    }
}

TEST(LastFrameWithout, AFileThatDoesNotPlayFails) {
    LastFrameMeasurement measurement(path_of(test::clip_path(test::Clip::Damaged)));
    EXPECT_EQ(measure(measurement), LastFrameMeasurement::State::Failed);
    EXPECT_FALSE(measurement.failure().isEmpty());
    EXPECT_FALSE(measurement.last_frame_time().has_value());
}

} // namespace
} // namespace ormel
