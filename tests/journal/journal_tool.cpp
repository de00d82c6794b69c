// A second reviewer in another process, driven by the journal tests:
//
//   journal_tool save MEDIA SECONDS TEXT    adds a note
//   journal_tool edit MEDIA INDEX TEXT      replaces the INDEX-th note of a fresh read
//   journal_tool remove MEDIA INDEX         deletes the INDEX-th note of a fresh read
//   journal_tool read MEDIA                 prints the notes, one "seconds|occurrence|text" a line
//   journal_tool retry MEDIA SECONDS TEXT   the same save by one journal until it succeeds,
//                                           three attempts at most; prints each failure
//   journal_tool hold MEDIA                 takes the lock, prints "held", keeps it until
//                                           standard input ends
//   journal_tool hammer MEDIA COUNT ID      after a line on standard input, COUNT saves
//                                           without retrying; prints "ok TEXT" for each
//                                           acknowledged one, "busy" for each refusal
//
// Exit status: 0 done, 1 file-system error, 2 content error, 3 bad use or other failure.
// The message of an error goes to standard error.

#include "journal/errors.h"
#include "journal/journal.h"
#include "platform/system.h"
#include "platform/system_error.h"

#include <chrono>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

constexpr std::string_view BUSY = "Le journal est occupé. Réessayez dans un instant.";

// Under strace, the system calls of the commit are those after this one.
void mark_commit_start() {
#ifndef _WIN32
    (void)::access("ormel-journal-tool-commit", F_OK);
#endif
}

// Under the sanitizers, the first use of each polymorphic type (the control block that
// shares a group's texts) probes memory with a write to a pipe. Made here, before the
// commit, so that a failure injected into the commit's writes reaches its own.
void check_types_first() {
    (void)ormel::Journal::order_notes({ormel::Note{1.0, "a"}, ormel::Note{1.0, "b"}});
}

ormel::Note nth(const ormel::Journal& journal, const std::string& index) {
    const std::vector<ormel::Note> notes = journal.read();
    return notes.at(std::stoul(index));
}

int run(const std::vector<std::string>& args) {
    if (args.size() < 2) {
        return 3;
    }
    const std::string& command = args[0];
    ormel::Journal journal(ormel::platform::path_from_utf8(args[1]));
    if (command == "save" && args.size() == 4) {
        const double seconds = std::stod(args[2]);
        check_types_first();
        mark_commit_start();
        journal.save(args[3], seconds);
    } else if (command == "edit" && args.size() == 4) {
        const ormel::Note original = nth(journal, args[2]);
        mark_commit_start();
        journal.save(args[3], 0.0, original);
    } else if (command == "remove" && args.size() == 3) {
        const ormel::Note original = nth(journal, args[2]);
        mark_commit_start();
        journal.remove(original);
    } else if (command == "retry" && args.size() == 4) {
        const double seconds = std::stod(args[2]);
        check_types_first();
        mark_commit_start();
        for (int attempt = 1;; ++attempt) {
            try {
                journal.save(args[3], seconds);
                break;
            } catch (const ormel::FileSystemError& error) {
                std::cout << "failed: " << error.what() << std::endl;
                if (attempt == 3) {
                    throw;
                }
            }
        }
    } else if (command == "read" && args.size() == 2) {
        for (const ormel::Note& note : journal.read()) {
            std::cout << note.seconds << '|' << note.occurrence << '|' << note.text << '\n';
        }
    } else if (command == "hold" && args.size() == 2) {
        const ormel::platform::JournalLock lock = ormel::journal_lock(journal.lock_path());
        std::cout << "held" << std::endl;
        std::string line;
        while (std::getline(std::cin, line)) {
        }
    } else if (command == "hammer" && args.size() == 4) {
        const int count = std::stoi(args[2]);
        const std::string id = args[3];
        // All writers start together, and pause between attempts so that the lock
        // changes hands between them instead of staying with the fastest.
        std::string go;
        std::getline(std::cin, go);
        std::minstd_rand pauses(static_cast<unsigned>(std::stoul(id)) + 1);
        for (int i = 0; i < count; ++i) {
            if (i > 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(pauses() % 3000));
            }
            const std::string text = "p" + id + "-" + std::to_string(i);
            try {
                // Positions collide on purpose, so that groups are renumbered too.
                journal.save(text, (i % 20) * 0.5);
                std::cout << "ok " << text << '\n';
            } catch (const ormel::FileSystemError& error) {
                if (error.what() != BUSY) {
                    throw;
                }
                std::cout << "busy\n";
            }
        }
    } else {
        return 3;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        // UTF-8 arguments on every system (on Windows, from the UTF-16 command line).
        std::vector<std::string> args = ormel::platform::command_line_arguments(argc, argv);
        return run(std::vector<std::string>(args.begin() + (args.empty() ? 0 : 1), args.end()));
    } catch (const ormel::FileSystemError& error) {
        std::cerr << error.what() << std::endl;
        return 1;
    } catch (const ormel::ContentError& error) {
        std::cerr << error.what() << std::endl;
        return 2;
    } catch (const std::exception& error) {
        std::cerr << error.what() << std::endl;
        return 3;
    }
}
