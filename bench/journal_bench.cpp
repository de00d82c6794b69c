// Reading and committing journals of 100 and of 10,000 notes, in a folder with other
// clips and their journals, against two yardsticks on the same disk: the floor that
// every commit pays, a durable atomic replacement of the same bytes (write, fsync,
// rename, fsync of the folder), and a row insert into a SQLite table of as many rows of
// the same texts, with synchronous=FULL and the rollback journal (journal_mode=DELETE),
// each insert its own transaction. Targets: read under 10 ms; at 100 notes, a save
// within 1.2 times the SQLite insert (medians of the interleaved rounds).
//
//   journal_bench [--rounds=N] [--benchmark_filter=...]     (TMPDIR chooses the disk)
//
// Unless told otherwise, the library runs 10 repetitions of each benchmark in random
// order and the summary gives each median with the fastest and the slowest repetition.
// Then come N rounds (100; 0 for none) in which every operation runs once, in an order
// shuffled each round, so that a busy moment of a shared disk falls on all alike: their
// medians give the ratios. The system calls of one operation, per iteration (divide by
// the iterations that the library reports):
//
//   strace -f -c -o calls.txt journal_bench --benchmark_filter='BM_save/100$'
//       --benchmark_repetitions=1 --rounds=0

#include "journal/journal.h"
#include "journal/timecode.h"
#include "platform/files.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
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
constexpr int NEIGHBOURS = 50;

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
    std::optional<Journal> journal; // one for all commits, as the application holds it
    Note middle_note;               // the note that the edit changes, as the journal holds it
    long long floor_serial = 0;
    int update_edit = 0;

    explicit Fixture(int count) : notes(count) {
        dir = root() / std::to_string(count);
        fs::create_directory(dir);
        media = dir / "quai_nord.mov";
        // The folder as a reviewer's is: other clips, each with its journal.
        for (int clip = 0; clip < NEIGHBOURS; ++clip) {
            const std::string name = "plan_" + std::to_string(clip);
            std::ofstream(dir / (name + ".mov")) << "";
            std::ofstream(dir / (name + "-CORRECTION-A-FAIRE.txt")) << "";
        }
        std::vector<Note> made = realistic_notes(count);
        bytes = ormel::journal_bytes("quai_nord.mov", made);
        std::vector<Note> edited = made;
        edited.at(static_cast<std::size_t>(count / 2)).text = EDITS[0];
        saved_bytes = ormel::journal_bytes("quai_nord.mov", Journal::order_notes(edited));
        restore();
        journal.emplace(media);
        middle_note = journal->read().at(static_cast<std::size_t>(count / 2));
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

    // The operations compared, each with an untimed part that puts things back, so
    // that every run starts from the same journal and table.
    void edit() { journal->save(EDITS[0], 0.0, middle_note); }
    void new_note() { journal->save(NEW_NOTE, NEW_NOTE_AT); }
    void floor() {
        ormel::platform::replace_file(dir / "floor.txt", saved_bytes,
                                      dir / (".floor." + std::to_string(++floor_serial) + ".tmp"));
    }
    void sqlite_insert() const {
        sqlite3_bind_double(insert, 1, NEW_NOTE_AT);
        sqlite3_bind_text(insert, 2, NEW_NOTE, -1, SQLITE_STATIC);
        step(insert);
    }
    void sqlite_erase_inserted() const {
        sqlite3_bind_int64(erase, 1, sqlite3_last_insert_rowid(db));
        step(erase);
    }
    void sqlite_update() {
        sqlite3_bind_text(update, 1, EDITS[update_edit], -1, SQLITE_STATIC);
        sqlite3_bind_int64(update, 2, notes / 2);
        step(update);
        update_edit = 1 - update_edit;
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

// One operation compared: its timed part, and the untimed one that puts the journal or
// the table back, so that every run starts from the same state.
struct Operation {
    const char* name;
    const char* label;
    void (*timed)(Fixture&);
    void (*undo)(Fixture&);
};

// The floor: the bytes that an edit writes, replaced durably in the same folder, with
// nothing else. The SQLite insert: one row, its own transaction, deleted again untimed so
// that the table keeps its size; the update, the edit's counterpart, changes one row.
const Operation OPERATIONS[] = {
    {"save", "save, an edit", [](Fixture& f) { f.edit(); },
     [](Fixture& f) {
         f.restore();
     }},
    {"save_new_note", "save, a new note", [](Fixture& f) { f.new_note(); },
     [](Fixture& f) {
         f.restore();
     }},
    {"floor", "floor (durable replacement)", [](Fixture& f) { f.floor(); }, nullptr},
    {"sqlite_insert", "SQLite insert", [](Fixture& f) { f.sqlite_insert(); },
     [](Fixture& f) {
         f.sqlite_erase_inserted();
     }},
    {"sqlite_update", "SQLite update", [](Fixture& f) { f.sqlite_update(); }, nullptr},
};

void run(benchmark::State& state, const Operation& op) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        op.timed(f);
        if (op.undo != nullptr) {
            state.PauseTiming();
            op.undo(f);
            state.ResumeTiming();
        }
    }
}

// Registered as BM_<name> for each size.
void register_operations() {
    for (const Operation& op : OPERATIONS) {
        benchmark::RegisterBenchmark(("BM_" + std::string(op.name)).c_str(),
                                     [&op](benchmark::State& state) { run(state, op); })
            ->Apply(timed_in_ms);
    }
}

// Rounds in which every operation runs once, in an order shuffled each round: a busy
// moment of the disk falls on all of them alike. The medians of these paired runs give
// the ratios.
struct Spread {
    double median = 0.0;
    double p10 = 0.0;
    double p90 = 0.0;
};

Spread spread(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) {
        return samples[static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1))];
    };
    const std::size_t n = samples.size();
    const double median = n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2.0;
    return {median, at(0.1), at(0.9)};
}

void interleaved_rounds(int size, int rounds) {
    Fixture& f = fixture(size);
    std::vector<std::size_t> order(std::size(OPERATIONS));
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::vector<std::vector<double>> samples(order.size());
    std::mt19937 shuffle(static_cast<unsigned>(size));
    for (int round = 0; round < rounds; ++round) {
        std::shuffle(order.begin(), order.end(), shuffle);
        for (const std::size_t i : order) {
            const Operation& op = OPERATIONS[i];
            const auto start = std::chrono::steady_clock::now();
            op.timed(f);
            const auto end = std::chrono::steady_clock::now();
            samples[i].push_back(std::chrono::duration<double, std::milli>(end - start).count());
            if (op.undo != nullptr) {
                op.undo(f);
            }
        }
    }
    std::printf("%d notes, %d interleaved rounds (ms: median, 10th to 90th percentile)\n", size,
                rounds);
    std::map<std::string, double> medians;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const Spread s = spread(samples[i]);
        medians[OPERATIONS[i].name] = s.median;
        std::printf("  %-30s %7.3f  %7.3f to %7.3f\n", OPERATIONS[i].label, s.median, s.p10, s.p90);
    }
    const char* target = size == 100 ? "  (target: at most 1.2)" : "";
    std::printf("  edit / SQLite insert         %5.2f%s\n",
                medians["save"] / medians["sqlite_insert"], target);
    std::printf("  new note / SQLite insert     %5.2f%s\n",
                medians["save_new_note"] / medians["sqlite_insert"], target);
    std::printf("  edit / SQLite update         %5.2f\n",
                medians["save"] / medians["sqlite_update"]);
    std::printf("  edit / floor                 %5.2f\n", medians["save"] / medians["floor"]);
}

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
    // Our own flag, --rounds=N (0: none), taken out before the library sees the rest.
    int rounds = 100;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
            rounds = std::atoi(argv[i] + 9);
        } else {
            args.push_back(argv[i]);
        }
    }
    // Repetitions in random order by default: medians and ranges that a shared machine's
    // load affects alike.
    std::string repetitions = "--benchmark_repetitions=10";
    std::string interleaving = "--benchmark_enable_random_interleaving=true";
    if (!has_flag(argc, argv, "--benchmark_repetitions")) {
        args.push_back(repetitions.data());
    }
    if (!has_flag(argc, argv, "--benchmark_enable_random_interleaving")) {
        args.push_back(interleaving.data());
    }
    register_operations();
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRepetitions (median, fastest to slowest)\n");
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
        for (const Operation& op : OPERATIONS) {
            reporter.print(std::string("  ") + op.label,
                           timed_name(("BM_" + std::string(op.name)).c_str(), size));
        }
        reporter.ratio("edit / SQLite insert", timed_name("BM_save", size),
                       timed_name("BM_sqlite_insert", size), "");
        reporter.ratio("edit / floor", timed_name("BM_save", size), timed_name("BM_floor", size),
                       "");
    }
    std::printf("\n");
    for (const int size : SIZES) {
        if (rounds > 0) {
            interleaved_rounds(size, rounds);
        }
    }
    benchmark::Shutdown();
    return 0;
}
