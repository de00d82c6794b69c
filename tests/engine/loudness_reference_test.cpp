// The loudness measurement against an independent meter, libebur128, on clips
// that look like delivered spots: coded sound (AAC) beside a picture, noise
// that breathes, pauses that the gates must leave out, and a 5.1 mix.

#include "engine/loudness.h"
#include "tests/engine/loudness_signals.h"
#include "tests/support/test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ebur128.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace ormel {
namespace {

// The same figures from libebur128, fed the sound that ffmpeg decodes from the
// clip, 100 ms at a time as the filter steps; the range is libebur128's own,
// over short-term windows a second apart.
Loudness reference(const std::filesystem::path& clip, const std::filesystem::path& folder,
                   int channels, int rate) {
    const auto raw = folder / "decoded.f32";
    const test::CommandResult decoded = test::run_ffmpeg(
        {"-i", clip.string(), "-map", "0:a:0", "-f", "f32le", "-c:a", "pcm_f32le", raw.string()});
    if (decoded.status != 0) {
        throw std::runtime_error(decoded.output);
    }
    const std::string bytes = test::read_file(raw);
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));

    ebur128_state* state =
        ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned>(rate),
                     EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_S | EBUR128_MODE_M |
                         EBUR128_MODE_TRUE_PEAK);
    const std::unique_ptr<ebur128_state*, void (*)(ebur128_state**)> owner(&state, ebur128_destroy);
    Loudness figures;
    figures.channels = channels;
    const std::size_t step = static_cast<std::size_t>(rate) / 10;
    const std::size_t frames = samples.size() / static_cast<std::size_t>(channels);
    for (std::size_t start = 0; start + step <= frames; start += step) {
        ebur128_add_frames_float(state, samples.data() + start * static_cast<std::size_t>(channels),
                                 step);
        double momentary = 0;
        double short_term = 0;
        ebur128_loudness_momentary(state, &momentary);
        ebur128_loudness_shortterm(state, &short_term);
        figures.max_momentary = std::max(figures.max_momentary, momentary);
        figures.max_short_term = std::max(figures.max_short_term, short_term);
    }
    ebur128_loudness_global(state, &figures.integrated);
    ebur128_loudness_range(state, &figures.range);
    double peak = 0;
    for (int channel = 0; channel < channels; ++channel) {
        double channel_peak = 0;
        ebur128_true_peak(state, static_cast<unsigned>(channel), &channel_peak);
        peak = std::max(peak, channel_peak);
    }
    figures.true_peak = 20 * std::log10(peak);
    return figures;
}

struct Clip {
    const char* name;
    const char* file;
    // The sound, an ffmpeg filter graph whose output is labelled [a].
    const char* sound;
    int channels;
    double seconds;
    int rate = 48000;
};

class AgainstLibebur128 : public ::testing::TestWithParam<Clip> {};

TEST_P(AgainstLibebur128, SameFiguresWithinATenth) {
    const Clip& c = GetParam();
    test::TempDir folder;
    const auto clip = folder / c.file;
    const test::CommandResult made = test::run_ffmpeg({"-f",
                                                       "lavfi",
                                                       "-i",
                                                       "testsrc2=size=320x240:rate=25",
                                                       "-filter_complex",
                                                       c.sound,
                                                       "-map",
                                                       "0:v",
                                                       "-map",
                                                       "[a]",
                                                       "-t",
                                                       std::to_string(c.seconds),
                                                       "-c:v",
                                                       "libx264",
                                                       "-preset",
                                                       "ultrafast",
                                                       "-c:a",
                                                       "aac",
                                                       "-b:a",
                                                       "256k",
                                                       clip.string()});
    ASSERT_EQ(made.status, 0) << made.output;

    Loudness measured;
    ASSERT_EQ(test::measure(clip, measured), LoudnessMeasurement::State::Done);
    const Loudness expected = reference(clip, folder.path(), c.channels, c.rate);
    std::printf("%s: I %.2f/%.2f LRA %.2f/%.2f S %.2f/%.2f M %.2f/%.2f TP %.2f/%.2f\n", c.name,
                measured.integrated, expected.integrated, measured.range, expected.range,
                measured.max_short_term, expected.max_short_term, measured.max_momentary,
                expected.max_momentary, measured.true_peak, expected.true_peak);
    EXPECT_EQ(measured.channels, c.channels);
    EXPECT_NEAR(measured.integrated, expected.integrated, 0.1);
    EXPECT_NEAR(measured.range, expected.range, 0.1);
    EXPECT_NEAR(measured.max_short_term, expected.max_short_term, 0.1);
    EXPECT_NEAR(measured.max_momentary, expected.max_momentary, 0.1);
    EXPECT_NEAR(measured.true_peak, expected.true_peak, 0.1);
    // The figures themselves are plausible for these clips.
    EXPECT_GT(measured.integrated, -40);
    EXPECT_LT(measured.integrated, -5);
}

INSTANTIATE_TEST_SUITE_P(
    Spots, AgainstLibebur128,
    ::testing::Values(
        // Two pink noises that swell and fall, with a tune over them.
        Clip{"breathing_stereo", "spot.mp4",
             "anoisesrc=c=pink:r=48000:a=0.3:seed=1[l];anoisesrc=c=pink:r=48000:a=0.3:seed=2[r];"
             "[l][r]amerge=inputs=2,volume='0.4+0.3*sin(2*PI*0.3*t)':eval=frame[n];"
             "sine=f=440:r=48000,volume='0.5*gt(mod(t,2),1)':eval=frame,pan=stereo|c0=c0|c1=c0[t];"
             "[n][t]amix=inputs=2:normalize=0[a]",
             2, 30},
        // The same at 44.1 kHz, the rate of music delivered from a CD master.
        Clip{"breathing_stereo_44k", "spot44.mp4",
             "anoisesrc=c=pink:r=44100:a=0.3:seed=1[l];anoisesrc=c=pink:r=44100:a=0.3:seed=2[r];"
             "[l][r]amerge=inputs=2,volume='0.4+0.3*sin(2*PI*0.3*t)':eval=frame[n];"
             "sine=f=440:r=44100,volume='0.5*gt(mod(t,2),1)':eval=frame,pan=stereo|c0=c0|c1=c0[t];"
             "[n][t]amix=inputs=2:normalize=0[a]",
             2, 30, 44100},
        // Bursts with pauses between them: the gates decide.
        Clip{"speech_like", "speech.mkv",
             "anoisesrc=c=brown:r=48000:a=0.5:seed=3,"
             "volume='if(lt(mod(t,2.7),1.6),1,0.003)':eval=frame,pan=stereo|c0=c0|c1=0.8*c0[a]",
             2, 25},
        // Six channels, a loud LFE that BS.1770 leaves out, surrounds weighted by 1.41.
        Clip{"surround_5_1", "surround.mkv",
             "anoisesrc=c=pink:r=48000:a=0.2:seed=4[fl];anoisesrc=c=pink:r=48000:a=0.2:seed=5[fr];"
             "anoisesrc=c=pink:r=48000:a=0.3:seed=6[fc];"
             "anoisesrc=c=brown:r=48000:a=0.9:seed=7,lowpass=f=120[lfe];"
             "anoisesrc=c=pink:r=48000:a=0.1:seed=8[bl];anoisesrc=c=pink:r=48000:a=0.1:seed=9[br];"
             "[fl][fr][fc][lfe][bl][br]join=inputs=6:channel_layout=5.1[a]",
             6, 20},
        // Six channels whose loudness swings, the LFE loud.
        Clip{"surround_5_1_swinging", "swing.mkv",
             "anoisesrc=c=pink:r=48000:a=0.2:seed=4[fl];anoisesrc=c=pink:r=48000:a=0.2:seed=5[fr];"
             "anoisesrc=c=pink:r=48000:a=0.3:seed=6[fc];"
             "anoisesrc=c=brown:r=48000:a=0.9:seed=7,lowpass=f=120[lfe];"
             "anoisesrc=c=pink:r=48000:a=0.1:seed=8[bl];anoisesrc=c=pink:r=48000:a=0.1:seed=9[br];"
             "[fl][fr][fc][lfe][bl][br]join=inputs=6:channel_layout=5.1,"
             "volume='0.2+0.6*gt(mod(t,6),3)':eval=frame[a]",
             6, 30}),
    [](const ::testing::TestParamInfo<Clip>& info) { return std::string(info.param.name); });

} // namespace
} // namespace ormel
