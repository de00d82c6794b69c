// Long runs through the real window over the real libmpv, in one process:
// many videos opened one after the other, each reaching ready (a damaged one
// now and then failing), and one clip played in a loop. Memory must stay flat
// after a warm-up: the resident memory once malloc has handed back its free
// pages, and what malloc has handed out; the raw VmRSS is printed beside them.
// Sizes come from the environment, so that scripts/longrun runs the long form:
// ORMEL_LONGRUN_OPENS (default 100), ORMEL_LONGRUN_WARMUP_OPENS (default a
// tenth of them, at least 10) and ORMEL_LONGRUN_LOOP_SECONDS (default 30).
//
// glibc gives each thread that allocates an arena of its own, and libmpv starts
// threads for every file: over the first hundred or so opens VmRSS climbs by
// some 50 MiB of freed but retained arena memory, then stays level. CTest runs
// this with one arena (GLIBC_TUNABLES=glibc.malloc.arena_max=1), so that a short
// run measures what is held, not what the allocator keeps.
//
// Under AddressSanitizer freed memory is held in quarantine, so memory figures
// say nothing there; LeakSanitizer checks the process at its exit instead.

#include "app/widgets.h"
#include "journal/journal.h"
#include "tests/app/real_window.h"
#include "tests/support/test_support.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <numeric>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define ORMEL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORMEL_ASAN 1
#endif
#endif

namespace ormel::test {
namespace {

namespace fs = std::filesystem;

#ifdef ORMEL_ASAN
constexpr bool MEMORY_IS_MEANINGFUL = false;
#else
constexpr bool MEMORY_IS_MEANINGFUL = true;
#endif

// Growth allowed after the warm-up, as a share of the memory then: the trend
// over the run (below), and a ceiling on the whole growth, trend or not.
constexpr double TOLERANCE = 0.05;
constexpr double CEILING = 0.20;

double from_environment(const char* name, double fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') {
        return fallback;
    }
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return end != text && value > 0 ? value : fallback;
}

// The process's memory at one moment, in KiB.
struct Memory {
    long resident = 0; // VmRSS as it is
    long trimmed = 0;  // VmRSS once malloc has handed its free pages back
    long in_use = 0;   // bytes that malloc has handed out and not got back

    static Memory now() {
        Memory m;
        m.resident = resident_kib();
#ifndef ORMEL_ASAN
        // glibc keeps freed pages in its per-thread arenas, and libmpv starts
        // threads for every file: VmRSS alone wanders by tens of MiB.
        malloc_trim(0);
        const struct mallinfo2 info = mallinfo2();
        m.in_use = static_cast<long>((info.uordblks + info.hblkhd) / 1024);
#endif
        m.trimmed = resident_kib();
        return m;
    }
};

// Memory over a run: the reference after the warm-up, samples after it, the
// figures printed and the verdict: neither the resident memory (trimmed) nor
// what malloc has handed out shows a trend of more than TOLERANCE, nor grows
// by more than CEILING in all.
class MemoryTrack {
public:
    explicit MemoryTrack(std::string what) : what_(std::move(what)) {}

    void warmed_up() { reference_ = Memory::now(); }
    void sample() { samples_.push_back(Memory::now()); }

    void report_and_check() const {
        ASSERT_GT(reference_.resident, 0) << "VmRSS unreadable";
        ASSERT_FALSE(samples_.empty());
        const Memory& last = samples_.back();
        long peak = reference_.resident;
        std::string resident;
        std::string trimmed;
        std::string in_use;
        for (const Memory& m : samples_) {
            peak = std::max(peak, m.resident);
            resident += " " + std::to_string(m.resident / 1024);
            trimmed += " " + std::to_string(m.trimmed / 1024);
            in_use += " " + std::to_string(m.in_use);
        }
        const auto growth = [](long before, long after, long base) {
            return base > 0 ? static_cast<double>(after - before) / base : 0.0;
        };
        std::printf("%s, in KiB after the warm-up -> at the end:\n"
                    "  VmRSS %ld -> %ld (%+.2f %%), peak %ld; samples (MiB):%s\n"
                    "  VmRSS after malloc_trim %ld -> %ld (%+.2f %%); samples (MiB):%s\n"
                    "  malloc in use %ld -> %ld (%+.2f %%); samples (KiB):%s\n",
                    what_.c_str(), reference_.resident, last.resident,
                    100 * growth(reference_.resident, last.resident, reference_.resident), peak,
                    resident.c_str(), reference_.trimmed, last.trimmed,
                    100 * growth(reference_.trimmed, last.trimmed, reference_.trimmed),
                    trimmed.c_str(), reference_.in_use, last.in_use,
                    100 * growth(reference_.in_use, last.in_use, reference_.in_use),
                    in_use.c_str());
        std::fflush(stdout);
        const long trimmed_trend = trend(&Memory::trimmed);
        const long in_use_trend = trend(&Memory::in_use);
        std::printf("  trend over the run (KiB): VmRSS after malloc_trim %+ld (%+.2f %%), "
                    "malloc in use %+ld (%+.2f %%)\n",
                    trimmed_trend, 100 * growth(0, trimmed_trend, reference_.trimmed), in_use_trend,
                    100 * growth(0, in_use_trend, reference_.in_use));
        std::fflush(stdout);
        if (MEMORY_IS_MEANINGFUL) {
            EXPECT_LE(growth(0, trimmed_trend, reference_.trimmed), TOLERANCE) << what_;
            EXPECT_LE(growth(0, in_use_trend, reference_.in_use), TOLERANCE) << what_;
            EXPECT_LE(growth(reference_.trimmed, last.trimmed, reference_.trimmed), CEILING)
                << what_;
            EXPECT_LE(growth(reference_.in_use, last.in_use, reference_.in_use), CEILING) << what_;
        }
    }

private:
    // A leak grows between most pairs of samples; a buffer that grows once (a
    // cache filled a little further on a loaded machine) is one step, and a
    // sample taken while something was briefly freed is a dip and a rise, and
    // a run may hold both. The trend is the mean step between samples with the
    // lowest and the highest quarter of the steps left out, scaled back to the
    // whole run: a leak that grows in half the steps or more still shows.
    long trend(long Memory::*figure) const {
        std::vector<long> steps;
        long before = reference_.*figure;
        for (const Memory& m : samples_) {
            steps.push_back(m.*figure - before);
            before = m.*figure;
        }
        const auto count = static_cast<long>(steps.size());
        const long cut = count / 4;
        if (cut == 0) {
            return std::accumulate(steps.begin(), steps.end(), 0L);
        }
        std::sort(steps.begin(), steps.end());
        const long kept = std::accumulate(steps.begin() + cut, steps.end() - cut, 0L);
        return kept * count / (count - 2 * cut);
    }

    std::string what_;
    Memory reference_;
    std::vector<Memory> samples_;
};

class LongRun : public RealWindowTest {
protected:
    // A copy of a clip in a folder of the test's own, with a journal of a few
    // notes, so that each open also reads a journal and fills the notes panel.
    QString clip_with_notes(Clip clip, double seconds, const std::string& name) {
        const fs::path target = folder / name;
        fs::copy_file(clip_path(clip, seconds), target, fs::copy_options::overwrite_existing);
        Journal journal(target);
        for (int i = 0; i < 5; ++i) {
            journal.save("Note " + std::to_string(i) + " : reprendre le plan\nseconde ligne",
                         0.25 * i);
        }
        return QString::fromStdString(target.string());
    }

    TempDir folder;
};

TEST_F(LongRun, ManyOpensInOneProcess) {
    const int opens = static_cast<int>(from_environment("ORMEL_LONGRUN_OPENS", 100));
    const int warm_up = std::min(
        opens,
        static_cast<int>(from_environment("ORMEL_LONGRUN_WARMUP_OPENS", std::max(10, opens / 10))));
    const QString clips[] = {
        clip_with_notes(Clip::Mp4, 2, "un.mp4"),
        clip_with_notes(Clip::Mkv25Tc, 2, "deux.mkv"),
        clip_with_notes(Clip::Mxf2997Tc, 2, "trois.mxf"),
        clip_with_notes(Clip::Silent, 2, "quatre.mkv"),
    };
    const int clip_count = static_cast<int>(std::size(clips));
    const QString damaged = clip_file(Clip::Damaged);
    ui.notes_button()->click(); // the panel shown, so that its list is painted

    MemoryTrack memory("open " + std::to_string(opens) + " videos, warm-up " +
                       std::to_string(warm_up));
    int failed = 0;
    for (int i = 0; i < opens; ++i) {
        const QString& clip = clips[i % clip_count];
        ASSERT_EQ(open_and_settle(clip), Outcome::Ready) << "open " << i;
        ASSERT_TRUE(shows_picture()) << "open " << i;
        ASSERT_EQ(ui.filename()->text(), QFileInfo(clip).fileName());
        ASSERT_EQ(ui.notes().count(), 5) << "open " << i;
        // Each sample with the same clip ready as at the reference, before any
        // damaged open (which leaves no video loaded).
        if (i + 1 == warm_up) {
            memory.warmed_up();
        } else if (i + 1 > warm_up && (i + 1 - warm_up) % clip_count == 0) {
            memory.sample();
        }
        if (i % 10 == 5) {
            ASSERT_EQ(open_and_settle(damaged), Outcome::Failed) << "open " << i;
            ++failed;
        }
    }
    std::printf("%d good opens, each ready with its picture; %d damaged opens, each failed\n",
                opens, failed);
    memory.report_and_check();
}

TEST_F(LongRun, PlaysALoopForALongTime) {
    const double seconds = from_environment("ORMEL_LONGRUN_LOOP_SECONDS", 30);
    const QString clip = clip_with_notes(Clip::Mkv25Tc, 5, "boucle.mkv");
    ui.notes_button()->click();
    ASSERT_EQ(open_and_settle(clip), Outcome::Ready);
    ui.play_pause();

    // The warm-up also covers two passes through the clip: the first end and
    // the first return to the start fill buffers that stay for the run.
    const double warm_up = std::max(15.0, seconds / 10);
    const double sample_every = std::max(2.0, seconds / 60);
    MemoryTrack memory("loop for " + std::to_string(static_cast<int>(seconds)) + " s");
    QElapsedTimer elapsed;
    elapsed.start();
    bool warmed = false;
    double next_sample = warm_up + sample_every;
    int loops = 0;
    bool at_end = false;
    while (elapsed.elapsed() < static_cast<qint64>(seconds * 1000)) {
        QTest::qWait(100);
        // At the end the play command starts the clip again from its beginning.
        const bool end = ui.session().at_end();
        if (end && !at_end) {
            ++loops;
            ui.play_pause();
        }
        at_end = end;
        const double now = static_cast<double>(elapsed.elapsed()) / 1000;
        if (!warmed && now >= warm_up && loops >= 2) {
            memory.warmed_up();
            warmed = true;
        } else if (warmed && now >= next_sample) {
            memory.sample();
            next_sample += sample_every;
        }
    }
    ASSERT_TRUE(warmed) << "the run ended within its warm-up";
    memory.sample();
    EXPECT_TRUE(ui.session().ready());
    EXPECT_TRUE(ui.video()->has_frame());
    EXPECT_GT(loops, 0) << "the clip never reached its end";
    std::printf("%d times through the clip; render failures reported: %s\n", loops,
                ui.render_error() ? "yes" : "none");
    EXPECT_FALSE(ui.render_error());
    memory.report_and_check();
}

} // namespace
} // namespace ormel::test
