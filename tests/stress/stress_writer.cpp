// One of the writers that the stress test kills at random:
//
//   journal_stress_writer MEDIA LOG SLOT
//
// Commits without end to the journal of MEDIA: mostly new notes, sometimes the
// removal of a note of its slot (its own or a killed predecessor's). Every step is
// recorded in LOG, opened with O_APPEND and synced line by line:
//   "+ ID"  after save returned: the note is acknowledged;
//   "? ID"  before a removal is tried: from here the note may be gone;
//   "- ID"  after the removal returned.
// A busy journal or a conflict is tried again; any other failure ends the writer with
// its message on standard error and exit status 1.

#include "journal/errors.h"
#include "journal/journal.h"
#include "tests/stress/stress_note.h"

#include <chrono>
#include <fcntl.h>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace ormel;

class Log {
public:
    explicit Log(const std::string& path)
        : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {
        if (fd_ < 0) {
            throw std::runtime_error("cannot open " + path);
        }
    }
    ~Log() { ::close(fd_); }
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    void record(char what, const std::string& id) {
        const std::string line = std::string(1, what) + " " + id + "\n";
        if (::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size()) ||
            ::fsync(fd_) != 0) {
            throw std::runtime_error("cannot write the log");
        }
    }

private:
    int fd_;
};

constexpr std::string_view BUSY = "Le journal est occupé. Réessayez dans un instant.";

// Runs `commit` until it is neither busy nor in conflict; false when `still_wanted`
// says, after a conflict, that there is nothing left to do.
template <typename Commit, typename Wanted>
bool until_done(Commit commit, Wanted still_wanted, std::minstd_rand& random) {
    for (;;) {
        try {
            commit();
            return true;
        } catch (const FileSystemError& error) {
            if (error.what() != BUSY) {
                throw;
            }
        } catch (const ContentError&) {
            if (!still_wanted()) {
                return false;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
    }
}

int run(const std::string& media, const std::string& log_path, int slot) {
    Journal journal(media);
    Log log(log_path);
    const long pid = ::getpid();
    std::minstd_rand random(static_cast<unsigned>(pid));
    const std::string mine = "w" + std::to_string(slot) + "-";
    for (long n = 0;; ++n) {
        if (random() % 3 == 0) {
            // Removes one note of this slot, as a reviewer would: from a fresh read.
            std::vector<std::string> ids;
            for (const Note& note : journal.read()) {
                if (const std::string id = stress::id_of(note.text); id.starts_with(mine)) {
                    ids.push_back(id);
                }
            }
            if (!ids.empty()) {
                const std::string id = ids[random() % ids.size()];
                log.record('?', id);
                const auto find = [&]() -> std::optional<Note> {
                    for (const Note& note : journal.read()) {
                        if (stress::id_of(note.text) == id) {
                            return note;
                        }
                    }
                    return std::nullopt;
                };
                std::optional<Note> original = find();
                const bool removed =
                    original && until_done([&] { journal.remove(*original); },
                                           [&] { return (original = find()).has_value(); }, random);
                if (removed) {
                    log.record('-', id);
                }
                continue;
            }
        }
        const std::string id = stress::note_id(slot, pid, n);
        until_done([&] { journal.save(stress::note_text(id), stress::note_position(id)); },
                   [] { return true; }, random);
        log.record('+', id);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: journal_stress_writer MEDIA LOG SLOT\n";
        return 3;
    }
    try {
        return run(argv[1], argv[2], std::stoi(argv[3]));
    } catch (const std::exception& error) {
        std::cerr << error.what() << std::endl;
        return 1;
    }
}
