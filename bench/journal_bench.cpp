// Reading and committing journals of 100 and of 10,000 notes, against two yardsticks on
// the same disk: the floor that every commit pays, a durable atomic replacement of the
// same bytes (write, fsync, rename, fsync of the folder), and a row insert into a SQLite
// table of as many rows of the same texts, with synchronous=FULL and the rollback journal
// (journal_mode=DELETE), each insert its own transaction. Targets: read under 10 ms;
// at 100 notes, a save within 1.2 times the SQLite insert (medians).
//
//   journal_bench [--benchmark_filter=...]     (TMPDIR chooses the disk)
//
// Unless told otherwise, it runs 10 repetitions of everything in random order, so that a
// busy moment of a shared machine falls on save and yardsticks alike; the summary at
// the end gives each median with the fastest and the slowest repetition. The system
// calls of one benchmark, per iteration (divide by its iterations):
//
//   strace -f -c -o calls.txt journal_bench --benchmark_filter='BM_save/100$'
//       --benchmark_repetitions=1

#include "journal/journal.h"
#include "journal/timecode.h"
#include "platform/files.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ormel::Journal;
using ormel::Note;

constexpr int SIZES[] = {100, 10000};
constexpr const char* EDITS[] = {"Texte modifié, version A", "Texte modifié, version B"};
constexpr const char* NEW_NOTE = "Nouvelle note";
constexpr double NEW_NOTE_AT = 1234.5;

// One root folder for all sizes, on the disk that TMPDIR names, removed at exit.
struct Root {
    fs::path dir;
    Root() {
        std::string pattern = (fs::temp_directory_path() / "ormel-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        dir = pattern;
    }
    ~Root() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

const fs::path& root() {
    static Root instance;
    return instance.dir;
}

// A reviewer's notes: a line or two, two notes at each position.
std::vector<Note> realistic_notes(int count) {
    std::vector<Note> raw;
    for (int i = 0; i < count; ++i) {
        std::string text = "Note " + std::to_string(i) + " : étalonnage à reprendre";
        if (i % 5 == 0) {
            text += "\nvoir aussi le plan suivant, et le son.";
        }
        raw.emplace_back((i / 2) * 0.52 + 0.04, text);
    }
    return Journal::order_notes(raw);
}

void check(int status, sqlite3* db, const char* what) {
    if (status != SQLITE_OK && status != SQLITE_DONE && status != SQLITE_ROW) {
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
    }
}

// A folder of its own with a journal of `notes` notes, and beside it a SQLite database
// holding the same notes as rows.
struct Fixture {
    int notes;
    fs::path dir;
    fs::path media;
    std::string bytes;       // the journal as made
    std::string saved_bytes; // the journal as BM_save writes it: the bytes of the floor
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* update = nullptr;
    sqlite3_stmt* erase = nullptr;

    explicit Fixture(int count) : notes(count) {
        dir = root() / std::to_string(count);
        fs::create_directory(dir);
        media = dir / "quai_nord.mov";
        std::vector<Note> made = realistic_notes(count);
        bytes = ormel::journal_bytes("quai_nord.mov", made);
        std::vector<Note> edited = made;
        edited.at(static_cast<std::size_t>(count / 2)).text = EDITS[0];
        saved_bytes = ormel::journal_bytes("quai_nord.mov", Journal::order_notes(edited));
        restore();
        open_database(made);
    }
    ~Fixture() {
        sqlite3_finalize(insert);
        sqlite3_finalize(update);
        sqlite3_finalize(erase);
        sqlite3_close(db);
    }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    // Durably, as a commit leaves it: no dirty pages of ours for a timed fsync to write.
    void restore() const {
        static long long serial = 0;
        ormel::platform::replace_file(Journal(media).path(), bytes,
                                      dir / (".restore." + std::to_string(++serial) + ".tmp"));
    }

    void exec(const char* sql) const {
        check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql);
    }

    sqlite3_stmt* prepare(const char* sql) const {
        sqlite3_stmt* statement = nullptr;
        check(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), db, sql);
        return statement;
    }

    void step(sqlite3_stmt* statement) const {
        check(sqlite3_step(statement), db, sqlite3_sql(statement));
        sqlite3_reset(statement);
    }

    void open_database(const std::vector<Note>& made) {
        check(sqlite3_open((dir / "notes.sqlite").c_str(), &db), db, "open");
        exec("PRAGMA journal_mode=DELETE");
        exec("PRAGMA synchronous=FULL");
        exec("CREATE TABLE notes (id INTEGER PRIMARY KEY, seconds REAL NOT NULL, "
             "text TEXT NOT NULL)");
        exec("CREATE INDEX notes_by_position ON notes (seconds)");
        exec("BEGIN");
        insert = prepare("INSERT INTO notes (seconds, text) VALUES (?, ?)");
        for (const Note& note : made) {
            sqlite3_bind_double(insert, 1, note.seconds);
            sqlite3_bind_text(insert, 2, note.text.data(), static_cast<int>(note.text.size()),
                              SQLITE_TRANSIENT);
            step(insert);
        }
        exec("COMMIT");
        update = prepare("UPDATE notes SET text = ? WHERE id = ?");
        erase = prepare("DELETE FROM notes WHERE id = ?");
    }
};

Fixture& fixture(int notes) {
    static std::map<int, std::unique_ptr<Fixture>> fixtures;
    std::unique_ptr<Fixture>& made = fixtures[notes];
    if (!made) {
        made = std::make_unique<Fixture>(notes);
    }
    return *made;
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

void timed_in_ms(benchmark::internal::Benchmark* bench) {
    bench->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(with_range);
    for (const int size : SIZES) {
        bench->Arg(size);
    }
}

void BM_read(benchmark::State& state) {
    const Journal journal(fixture(static_cast<int>(state.range(0))).media);
    for (auto _ : state) {
        benchmark::DoNotOptimize(journal.read());
    }
    state.counters["notes"] = static_cast<double>(journal.read().size());
}
BENCHMARK(BM_read)->Apply(timed_in_ms);

// An edit keeps the journal at its size, so nothing needs restoring.
void BM_save(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    f.restore();
    Journal journal(f.media);
    const auto middle = static_cast<std::size_t>(f.notes / 2);
    Note current = journal.read().at(middle);
    std::size_t edit = 0;
    for (auto _ : state) {
        const std::vector<Note> notes = journal.save(EDITS[edit], 0.0, current);
        current = notes.at(middle);
        edit = 1 - edit;
    }
    f.restore();
}
BENCHMARK(BM_save)->Apply(timed_in_ms);

// A new note each time; the journal is put back, untimed, between iterations.
void BM_save_new_note(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    Journal journal(f.media);
    for (auto _ : state) {
        state.PauseTiming();
        f.restore();
        state.ResumeTiming();
        benchmark::DoNotOptimize(journal.save(NEW_NOTE, NEW_NOTE_AT));
    }
    f.restore();
}
BENCHMARK(BM_save_new_note)->Apply(timed_in_ms);

// The floor: the bytes that BM_save writes, replaced durably in the same folder, with
// nothing else.
void BM_floor(benchmark::State& state) {
    const Fixture& f = fixture(static_cast<int>(state.range(0)));
    const fs::path target = f.dir / "floor.txt";
    long long serial = 0;
    for (auto _ : state) {
        ormel::platform::replace_file(target, f.saved_bytes,
                                      f.dir / (".floor." + std::to_string(++serial) + ".tmp"));
    }
}
BENCHMARK(BM_floor)->Apply(timed_in_ms);

// One row inserted, its own transaction; it is deleted again, untimed, so that the
// table keeps its size.
void BM_sqlite_insert(benchmark::State& state) {
    const Fixture& f = fixture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        sqlite3_bind_double(f.insert, 1, NEW_NOTE_AT);
        sqlite3_bind_text(f.insert, 2, NEW_NOTE, -1, SQLITE_STATIC);
        f.step(f.insert);
        state.PauseTiming();
        sqlite3_bind_int64(f.erase, 1, sqlite3_last_insert_rowid(f.db));
        f.step(f.erase);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_sqlite_insert)->Apply(timed_in_ms);

// The edit's counterpart: one row's text changed, its own transaction.
void BM_sqlite_update(benchmark::State& state) {
    const Fixture& f = fixture(static_cast<int>(state.range(0)));
    std::size_t edit = 0;
    for (auto _ : state) {
        sqlite3_bind_text(f.update, 1, EDITS[edit], -1, SQLITE_STATIC);
        sqlite3_bind_int64(f.update, 2, f.notes / 2);
        f.step(f.update);
        edit = 1 - edit;
    }
}
BENCHMARK(BM_sqlite_update)->Apply(timed_in_ms);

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

    const Figure* find(const std::string& name) const {
        const auto found = figures.find(name);
        return found == figures.end() ? nullptr : &found->second;
    }

    void print(const std::string& label, const std::string& name) const {
        if (const Figure* f = find(name)) {
            std::printf("%-34s median %7.3f ms, %7.3f to %7.3f ms over %d run(s)\n", label.c_str(),
                        f->median * 1e3, f->min * 1e3, f->max * 1e3, f->runs);
        }
    }

    void ratio(const std::string& label, const std::string& name, const std::string& against,
               const char* target) const {
        const Figure* a = find(name);
        const Figure* b = find(against);
        if (a != nullptr && b != nullptr && b->median > 0) {
            std::printf("  %-32s %5.2f (medians)%s\n", label.c_str(), a->median / b->median,
                        target);
        }
    }
};

std::string timed_name(const char* bench, int size) {
    return std::string(bench) + "/" + std::to_string(size) + "/real_time";
}

bool has_flag(int argc, char** argv, const char* flag) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // Repetitions in random order by default: medians and ranges that a shared machine's
    // load affects alike.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=10";
    std::string interleaving = "--benchmark_enable_random_interleaving=true";
    if (!has_flag(argc, argv, "--benchmark_repetitions")) {
        args.push_back(repetitions.data());
    }
    if (!has_flag(argc, argv, "--benchmark_enable_random_interleaving")) {
        args.push_back(interleaving.data());
    }
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    for (const int size : SIZES) {
        const bool measured =
            std::any_of(reporter.figures.begin(), reporter.figures.end(), [&](const auto& figure) {
                return figure.first.find("/" + std::to_string(size) + "/") != std::string::npos;
            });
        if (!measured) {
            continue;
        }
        std::printf("%d notes\n", size);
        reporter.print("  read (target: < 10 ms)", timed_name("BM_read", size));
        reporter.print("  save, an edit", timed_name("BM_save", size));
        reporter.print("  save, a new note", timed_name("BM_save_new_note", size));
        reporter.print("  floor (durable replacement)", timed_name("BM_floor", size));
        reporter.print("  SQLite insert", timed_name("BM_sqlite_insert", size));
        reporter.print("  SQLite update", timed_name("BM_sqlite_update", size));
        const char* target = size == 100 ? " (target: at most 1.2)" : "";
        reporter.ratio("edit / SQLite insert", timed_name("BM_save", size),
                       timed_name("BM_sqlite_insert", size), target);
        reporter.ratio("new note / SQLite insert", timed_name("BM_save_new_note", size),
                       timed_name("BM_sqlite_insert", size), target);
        reporter.ratio("edit / SQLite update", timed_name("BM_save", size),
                       timed_name("BM_sqlite_update", size), "");
        reporter.ratio("edit / floor", timed_name("BM_save", size), timed_name("BM_floor", size),
                       "");
    }
    benchmark::Shutdown();
    return 0;
}
