// Reading and committing a journal of 10,000 notes, against the floor that every
// commit pays: a durable atomic replacement of the same bytes (write, fsync, rename,
// fsync of the folder). Targets: read under 10 ms; save within 1.5 times the floor.
//
//   journal_bench [--benchmark_filter=...]     (TMPDIR chooses the disk)

#include "journal/journal.h"
#include "journal/timecode.h"
#include "platform/files.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdlib.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ormel::Journal;
using ormel::Note;

constexpr int NOTES = 10000;

// A folder of its own with a journal of NOTES notes, removed at exit.
struct Fixture {
    fs::path dir;
    fs::path media;
    std::string bytes;
    std::vector<Note> notes;

    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "ormel-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        dir = pattern;
        media = dir / "quai_nord.mov";
        std::vector<Note> raw;
        for (int i = 0; i < NOTES; ++i) {
            std::string text = "Note " + std::to_string(i) + " : étalonnage à reprendre";
            if (i % 5 == 0) {
                text += "\nvoir aussi le plan suivant, et le son.";
            }
            raw.emplace_back((i / 2) * 0.52 + 0.04, text); // two notes at each position
        }
        notes = Journal::order_notes(raw);
        bytes = ormel::journal_bytes("quai_nord.mov", notes);
        restore();
    }
    ~Fixture() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    void restore() const {
        std::ofstream(Journal(media).path(), std::ios::binary | std::ios::trunc) << bytes;
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void BM_read(benchmark::State& state) {
    const Journal journal(fixture().media);
    for (auto _ : state) {
        benchmark::DoNotOptimize(journal.read());
    }
    state.counters["notes"] = static_cast<double>(journal.read().size());
}
BENCHMARK(BM_read)->Unit(benchmark::kMillisecond);

// An edit keeps the journal at NOTES notes, so nothing needs restoring.
void BM_save(benchmark::State& state) {
    fixture().restore();
    Journal journal(fixture().media);
    Note current = journal.read().at(NOTES / 2);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        const std::vector<Note> notes = journal.save(
            flip ? "Texte modifié, version A" : "Texte modifié, version B", 0.0, current);
        current = notes.at(NOTES / 2);
    }
    fixture().restore();
}
BENCHMARK(BM_save)->Unit(benchmark::kMillisecond)->UseRealTime();

// A new note each time; the journal is put back, untimed, between iterations.
void BM_save_new_note(benchmark::State& state) {
    Journal journal(fixture().media);
    for (auto _ : state) {
        state.PauseTiming();
        fixture().restore();
        state.ResumeTiming();
        benchmark::DoNotOptimize(journal.save("Nouvelle note", 1234.5));
    }
    fixture().restore();
}
BENCHMARK(BM_save_new_note)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same bytes, replaced durably, with nothing else.
void BM_floor(benchmark::State& state) {
    const fs::path target = fixture().dir / "floor.txt";
    long long serial = 0;
    for (auto _ : state) {
        ormel::platform::replace_file(target, fixture().bytes,
                                      fixture().dir /
                                          (".floor." + std::to_string(++serial) + ".tmp"));
    }
}
BENCHMARK(BM_floor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_timecode(benchmark::State& state) {
    double seconds = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ormel::timecode(seconds, 30000.0 / 1001.0, true));
        seconds += 1.001;
        if (seconds > 360000.0) {
            seconds = 0.0;
        }
    }
}
BENCHMARK(BM_timecode);

// Keeps each benchmark's time per iteration, for the ratio printed at the end.
class Reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    std::set<std::string> medians;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // The median when repeated, else the one run.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if ((median || run.run_type == Run::RT_Iteration) && run.iterations > 0 &&
                (median || !medians.count(run.run_name.str()))) {
                seconds[run.run_name.str()] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
                if (median) {
                    medians.insert(run.run_name.str());
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& s = reporter.seconds;
    if (s.count("BM_floor/real_time")) {
        const double floor = s.at("BM_floor/real_time");
        for (const char* save : {"BM_save/real_time", "BM_save_new_note/real_time"}) {
            if (s.count(save)) {
                std::printf("%s / floor = %.2f (target: at most 1.5)\n", save, s.at(save) / floor);
            }
        }
    }
    if (s.count("BM_read")) {
        std::printf("read of %d notes: %.2f ms (target: under 10 ms)\n", NOTES,
                    s.at("BM_read") * 1e3);
    }
    benchmark::Shutdown();
    return 0;
}
