// Reading and committing a journal of 10,000 notes, against the floor that every
// commit pays: a durable atomic replacement of the same bytes (write, fsync, rename,
// fsync of the folder). Targets: read under 10 ms; save within 1.5 times the floor.
//
//   journal_bench [--benchmark_filter=...]     (TMPDIR chooses the disk)
//   journal_bench --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
//
// With repetitions, the summary at the end gives each median with the fastest and the
// slowest repetition; interleaving spreads a shared machine's load over save and floor.

#include "journal/journal.h"
#include "journal/timecode.h"
#include "platform/files.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <map>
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
    std::string bytes;       // the journal as made
    std::string saved_bytes; // the journal as BM_save writes it: the bytes of the floor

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
        std::vector<Note> notes = Journal::order_notes(raw);
        bytes = ormel::journal_bytes("quai_nord.mov", notes);
        notes.at(NOTES / 2).text = EDITS[0];
        saved_bytes = ormel::journal_bytes("quai_nord.mov", Journal::order_notes(notes));
        restore();
    }
    ~Fixture() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // Durably, as a commit leaves it: no dirty pages of ours for a timed fsync to write.
    void restore() const {
        static long long serial = 0;
        ormel::platform::replace_file(Journal(media).path(), bytes,
                                      dir / (".restore." + std::to_string(++serial) + ".tmp"));
    }

    static constexpr const char* EDITS[] = {"Texte modifié, version A", "Texte modifié, version B"};
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// The fastest and the slowest repetition as aggregates too, beside mean and median.
void with_range(benchmark::internal::Benchmark* bench) {
    bench
        ->ComputeStatistics(
            "min",
            [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics("max", [](const std::vector<double>& v) {
            return *std::max_element(v.begin(), v.end());
        });
}

void BM_read(benchmark::State& state) {
    const Journal journal(fixture().media);
    for (auto _ : state) {
        benchmark::DoNotOptimize(journal.read());
    }
    state.counters["notes"] = static_cast<double>(journal.read().size());
}
BENCHMARK(BM_read)->Unit(benchmark::kMillisecond)->Apply(with_range);

// An edit keeps the journal at NOTES notes, so nothing needs restoring.
void BM_save(benchmark::State& state) {
    fixture().restore();
    Journal journal(fixture().media);
    Note current = journal.read().at(NOTES / 2);
    std::size_t edit = 0;
    for (auto _ : state) {
        const std::vector<Note> notes = journal.save(Fixture::EDITS[edit], 0.0, current);
        current = notes.at(NOTES / 2);
        edit = 1 - edit;
    }
    fixture().restore();
}
BENCHMARK(BM_save)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(with_range);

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
BENCHMARK(BM_save_new_note)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(with_range);

// The floor: the bytes that BM_save writes, replaced durably in the same folder, with
// nothing else.
void BM_floor(benchmark::State& state) {
    const fs::path target = fixture().dir / "floor.txt";
    long long serial = 0;
    for (auto _ : state) {
        ormel::platform::replace_file(target, fixture().saved_bytes,
                                      fixture().dir /
                                          (".floor." + std::to_string(++serial) + ".tmp"));
    }
}
BENCHMARK(BM_floor)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(with_range);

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

// Keeps each benchmark's real time per iteration, for the summary printed at the end:
// the median of the repetitions (or the one run) and their range.
class Reporter : public benchmark::ConsoleReporter {
public:
    struct Figure {
        double median = 0.0;
        double min = 0.0;
        double max = 0.0;
        int runs = 0;
    };
    std::map<std::string, Figure> figures;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const double seconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            Figure& figure = figures[run.run_name.str()];
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                // Stands until the aggregates come, when there are repetitions.
                figure.median = figure.runs == 0 ? seconds : figure.median;
                figure.min = figure.runs == 0 ? seconds : std::min(figure.min, seconds);
                figure.max = figure.runs == 0 ? seconds : std::max(figure.max, seconds);
                ++figure.runs;
            } else if (run.run_type == Run::RT_Aggregate) {
                figure.runs = std::max(figure.runs, static_cast<int>(run.repetitions));
                if (run.aggregate_name == "median") {
                    figure.median = seconds;
                } else if (run.aggregate_name == "min") {
                    figure.min = seconds;
                } else if (run.aggregate_name == "max") {
                    figure.max = seconds;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void print(const char* label, const std::string& name) const {
        const Figure& f = figures.at(name);
        std::printf("%-26s median %6.2f ms, %6.2f to %6.2f ms over %d run(s)\n", label,
                    f.median * 1e3, f.min * 1e3, f.max * 1e3, f.runs);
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
    const auto& f = reporter.figures;
    std::printf("\n");
    if (f.count("BM_read")) {
        reporter.print("read (target: < 10 ms)", "BM_read");
    }
    for (const char* name :
         {"BM_save/real_time", "BM_save_new_note/real_time", "BM_floor/real_time"}) {
        if (f.count(name)) {
            reporter.print(name, name);
        }
    }
    if (f.count("BM_floor/real_time")) {
        const double floor = f.at("BM_floor/real_time").median;
        for (const char* save : {"BM_save/real_time", "BM_save_new_note/real_time"}) {
            if (f.count(save)) {
                std::printf("%s / floor = %.2f, medians (target: at most 1.5)\n", save,
                            f.at(save).median / floor);
            }
        }
    }
    benchmark::Shutdown();
    return 0;
}
