// Temporary: the new reader against the old one on mutated journals of the three
// forms, and the player's old number parser against the shared decimal reader.
//   compare_readers SEED_FOLDER... [--count N] [--seed S]

#include "journal/errors.h"
#include "journal/journal.h"
#include "journal/text.h"
#include "journal/timecode.h"
#include "tests/journal/old_reader/old_journal.h"

#include <QByteArray>
#include <QString>
#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace ormel::old {
std::optional<double> player_parse_number(const QString& text);
}

namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string hex_double(double d) {
    char text[64];
    std::snprintf(text, sizeof text, "%a", d);
    return text;
}

// What a read gave, as text: the error kind and message, or every field of every note.
template <class Notes> std::string describe(const Notes& notes) {
    std::string out = "ok " + std::to_string(notes.size()) + "\n";
    for (const auto& note : notes) {
        out += hex_double(note.seconds) + " #" + std::to_string(note.occurrence) + " [" +
               note.text + "] {";
        for (const std::string& text : note.same_time_texts) {
            out += "<" + text + ">";
        }
        out += "}\n";
    }
    return out;
}

template <class Read> std::string outcome(const Read& read) {
    try {
        return describe(read());
    } catch (const ormel::ContentError& error) {
        return std::string("content: ") + error.what();
    } catch (const ormel::FileSystemError& error) {
        return std::string("filesystem: ") + error.what();
    } catch (const std::exception& error) {
        return std::string("other: ") + error.what();
    }
}

const std::vector<std::string> TOKENS = {"\n",
                                         "\r\n",
                                         "\r",
                                         "\n\n",
                                         "    ",
                                         "   ",
                                         "\t",
                                         "[",
                                         "]",
                                         ":",
                                         ".",
                                         "@ ",
                                         " | ",
                                         "|",
                                         "\xEF\xBB\xBF",
                                         "\xC3\xA9",
                                         "\xE9",
                                         "\xF0\x9F\x98\x80",
                                         "\xED\xA0\x80",
                                         "\xC0\xAF",
                                         "\xE2\x80\x94",
                                         "\xC2\xA0",
                                         "\xE3\x80\x80",
                                         "1e400",
                                         "1e-400",
                                         "-0",
                                         "nan",
                                         "NaN",
                                         "inf",
                                         "Infinity",
                                         "-Infinity",
                                         "\"",
                                         "\\u00e9",
                                         "\\ud800",
                                         "\\\"",
                                         "{",
                                         "}",
                                         ",",
                                         "null",
                                         "true",
                                         "0",
                                         "1",
                                         "9",
                                         "12.5",
                                         "00",
                                         "59",
                                         "60",
                                         "e",
                                         "E+",
                                         "-",
                                         "+",
                                         "0x1p3",
                                         "1" + std::string(400, '0'),
                                         "[00:00:12.500]",
                                         "[100:00:00.000]",
                                         "[00:00:12.5]",
                                         "ORMEL Vidéo Notes — ",
                                         "ORMEL Vidéo Notes — Journal 1\nVidéo : ",
                                         "clip.mp4",
                                         "CLIP.MP4",
                                         "clip.mov",
                                         "\"seconds\"",
                                         "\"text\"",
                                         "\"notes\"",
                                         "\"media\"",
                                         "\"version\"",
                                         "[]",
                                         "[{}]",
                                         "18446744073709551616",
                                         "4503599627370496",
                                         "1e20",
                                         "0e400"};

std::string mutate(std::string bytes, std::mt19937_64& random) {
    const int steps = 1 + static_cast<int>(random() % 4);
    for (int step = 0; step < steps; ++step) {
        const std::size_t at = bytes.empty() ? 0 : random() % (bytes.size() + 1);
        switch (random() % 7) {
        case 0: // a random byte
            if (!bytes.empty() && at < bytes.size()) {
                bytes[at] = static_cast<char>(random() % 256);
            }
            break;
        case 1:
        case 2: // a token inserted
            bytes.insert(at, TOKENS[random() % TOKENS.size()]);
            break;
        case 3: { // a run removed
            const std::size_t length = std::min<std::size_t>(random() % 16, bytes.size() - at);
            bytes.erase(at, length);
            break;
        }
        case 4: { // a run repeated
            const std::size_t length = std::min<std::size_t>(random() % 64, bytes.size() - at);
            bytes.insert(at, bytes.substr(at, length));
            break;
        }
        case 5: // cut
            bytes.resize(at);
            break;
        case 6: { // a token in place of a run
            const std::size_t length = std::min<std::size_t>(random() % 8, bytes.size() - at);
            bytes.replace(at, length, TOKENS[random() % TOKENS.size()]);
            break;
        }
        }
    }
    return bytes;
}

// A random position: round values, values off the microsecond grid, large ones.
std::string position_text(std::mt19937_64& random) {
    const char* special[] = {"0",
                             "-0",
                             "12.5",
                             "12.5000001",
                             "3.0000004",
                             "1e20",
                             "4294967296.5",
                             "0.0000005",
                             "0.0000015",
                             "359999.9999996",
                             "1e-7",
                             "9007199254.740993"};
    if (random() % 4 == 0) {
        return special[random() % std::size(special)];
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", static_cast<int>(random() % 9),
                  static_cast<double>(random() % 400000) / (1 + random() % 1000));
    return text;
}

std::string note_text(std::mt19937_64& random) {
    const char* words[] = {"Logo", "trop", "tôt", "é", "—",   "😀",  " ", "  ",
                           "\t",   "[",    "]",   "@", " | ", "\"", "\\"};
    std::string text;
    const int lines = 1 + static_cast<int>(random() % 3);
    for (int line = 0; line < lines; ++line) {
        if (line > 0) {
            text += "\n";
        }
        const int count = static_cast<int>(random() % 5);
        for (int i = 0; i < count; ++i) {
            text += words[random() % std::size(words)];
        }
    }
    return text;
}

// A journal in one of the three forms, as a program may have written it.
std::string generated(const std::string& role, std::mt19937_64& random) {
    const int count = static_cast<int>(random() % 12);
    const char* media = random() % 8 == 0 ? "CLIP.mp4" : "clip.mp4";
    if (role == "legacy") {
        std::string json = "{";
        if (random() % 8 != 0) {
            json += random() % 2 ? "\"version\": 1, " : "\"version\": 1.0, ";
        }
        if (random() % 8 != 0) {
            json += "\"media\": \"" + std::string(media) + "\", ";
        }
        if (random() % 4 == 0) {
            json += "\"big\": 1e400, \"tiny\": 0e400, \"x\": [NaN, -Infinity], ";
        }
        json += "\"notes\": [";
        for (int i = 0; i < count; ++i) {
            std::string text = note_text(random);
            std::string escaped;
            for (const char c : text) {
                escaped += c == '\n'   ? std::string(random() % 2 ? "\\n" : "\\r\\n")
                           : c == '"'  ? std::string("\\\"")
                           : c == '\\' ? std::string("\\\\")
                                       : std::string(1, c);
            }
            json += std::string(i > 0 ? ", " : "") + "{\"seconds\": " + position_text(random) +
                    ", \"text\": \"" + escaped + "\"}";
        }
        return json + "]}";
    }
    const bool earlier = random() % 2 == 0;
    std::string text = earlier ? "ORMEL Vidéo Notes — Journal 1\nVidéo : " + std::string(media)
                               : "ORMEL Vidéo Notes — " + std::string(media);
    text += "\n\n";
    for (int i = 0; i < count; ++i) {
        const std::string position = position_text(random);
        std::string body;
        for (const char c : note_text(random)) {
            body += c == '\n' ? std::string("\n    ") : std::string(1, c);
        }
        if (earlier) {
            text += "[titre]\n    " + body + "\n@ " + position + " | a | b | c | d\n\n";
        } else {
            const double seconds = std::strtod(position.c_str(), nullptr);
            text += "[" + ormel::elapsed_time(std::fabs(seconds)) + "]\n    " + body + "\n\n";
        }
    }
    const int ends = static_cast<int>(random() % 3);
    std::string out = random() % 2 ? "\xEF\xBB\xBF" : "";
    for (const char c : text) {
        out += c != '\n' ? std::string(1, c) : ends == 0 ? "\n" : ends == 1 ? "\r\n" : "\r";
    }
    return out;
}

struct Tally {
    int files = 0;
    int same = 0;
    std::map<std::string, int> kinds; // outcome kinds, as both gave them
    int written = 0;                  // inputs that read, then written by both writers
    int committed = 0;                // and committed by both
};

std::string kind_of(const std::string& outcome) {
    if (outcome.starts_with("ok 0\n")) {
        return "read, no notes";
    }
    if (outcome.starts_with("ok ")) {
        return "read, notes";
    }
    if (outcome.find("ce journal appartient à") != std::string::npos) {
        return "content (ce journal appartient à …)";
    }
    if (outcome.find("n’est pas un texte UTF-8") != std::string::npos) {
        return "content (not UTF-8)";
    }
    const std::size_t colon = outcome.find(':');
    std::string kind = outcome.substr(0, colon);
    const std::size_t open = outcome.find('(');
    if (kind == "content" && open != std::string::npos) {
        const std::size_t close = outcome.find_first_of("«)", open + 2);
        kind += " (" + outcome.substr(open + 1, close - open - 1) + ")";
    }
    return kind;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<fs::path> seed_folders;
    int count = 5000;
    unsigned long long seed = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--count" && i + 1 < argc) {
            count = std::stoi(argv[++i]);
        } else if (arg == "--seed" && i + 1 < argc) {
            seed = std::stoull(argv[++i]);
        } else {
            seed_folders.emplace_back(arg);
        }
    }
    // JSON seeds for the legacy file, the others for the two TXT files.
    std::vector<std::string> txt_seeds;
    std::vector<std::string> json_seeds;
    for (const fs::path& folder : seed_folders) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string bytes = slurp(entry.path());
            (bytes.find("\"version\"") != std::string::npos ? json_seeds : txt_seeds)
                .push_back(bytes);
        }
    }
    if (txt_seeds.empty() || json_seeds.empty()) {
        std::cerr << "no seeds\n";
        return 3;
    }
    const fs::path base = fs::path(fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") /
                          ("ormel-compare-" + std::to_string(::getpid()));
    std::mt19937_64 random(seed);
    const char* roles[] = {"journal", "earlier", "legacy"};
    std::map<std::string, Tally> tallies;
    int mismatches = 0;
    for (int n = 0; n < count; ++n) {
        for (const char* role : roles) {
            const std::vector<std::string>& seeds =
                std::string(role) == "legacy" ? json_seeds : txt_seeds;
            // Half from the seeds, half made here; a made one is mutated only sometimes.
            const bool made = random() % 2 == 0;
            const std::string bytes = !made ? mutate(seeds[random() % seeds.size()], random)
                                      : random() % 3 == 0 ? mutate(generated(role, random), random)
                                                          : generated(role, random);
            fs::remove_all(base);
            fs::create_directories(base / "new");
            fs::create_directories(base / "old");
            const fs::path file = std::string(role) == "journal"   ? "clip-CORRECTION-A-FAIRE.txt"
                                  : std::string(role) == "earlier" ? "clip.txt"
                                                                   : "clip.log";
            write(base / "new" / file, bytes);
            write(base / "old" / file, bytes);
            const ormel::Journal fresh(base / "new" / "clip.mp4");
            const ormel::old::Journal former(base / "old" / "clip.mp4");
            const std::string now = outcome([&] { return fresh.read(); });
            const std::string before = outcome([&] { return former.read(); });
            Tally& tally = tallies[role];
            ++tally.files;
            // RapidJSON hands a number such as "NaN.5e0" on as one: the old reader let its
            // reason out unwrapped, the new one takes the file for what it is, not JSON.
            if (now != before && std::string(role) == "legacy" && now == "ok 0\n" &&
                before.starts_with("content: position illisible")) {
                ++tally.same;
                ++tally.kinds["known difference: invalid JSON number, empty now"];
                continue;
            }
            if (now != before) {
                if (++mismatches <= 10) {
                    std::cout << "MISMATCH (" << role << ")\n--- input\n"
                              << bytes << "\n--- new\n"
                              << now << "\n--- old\n"
                              << before << "\n";
                }
                continue;
            }
            ++tally.same;
            ++tally.kinds[kind_of(now)];
            if (!now.starts_with("ok ")) {
                continue;
            }
            // The writer, then a whole commit, byte for byte.
            const std::vector<ormel::Note> notes = fresh.read();
            const std::vector<ormel::old::Note> old_notes = former.read();
            if (ormel::journal_bytes("clip.mp4", notes) !=
                ormel::old::journal_bytes("clip.mp4", old_notes)) {
                ++mismatches;
                std::cout << "WRITER MISMATCH (" << role << ")\n" << bytes << "\n";
                continue;
            }
            ++tally.written;
            ormel::Journal writer(base / "new" / "clip.mp4");
            ormel::old::Journal old_writer(base / "old" / "clip.mp4");
            const std::string saved = outcome([&] { return writer.save("ajoutée", 1.5); });
            const std::string old_saved = outcome([&] { return old_writer.save("ajoutée", 1.5); });
            const std::string new_file = slurp(base / "new" / "clip-CORRECTION-A-FAIRE.txt");
            const std::string old_file = slurp(base / "old" / "clip-CORRECTION-A-FAIRE.txt");
            if (saved != old_saved || new_file != old_file) {
                ++mismatches;
                std::cout << "COMMIT MISMATCH (" << role << ")\n"
                          << bytes << "\n--- new\n"
                          << saved << "\n--- old\n"
                          << old_saved << "\n";
                continue;
            }
            ++tally.committed;
        }
    }
    fs::remove_all(base);

    // The player's numbers: the same texts through both parsers.
    const std::vector<std::string> pieces = {"0",
                                             "1",
                                             "9",
                                             ".",
                                             "e",
                                             "E",
                                             "+",
                                             "-",
                                             " ",
                                             "\t",
                                             "\n",
                                             "\xC2\xA0",
                                             "\xE3\x80\x80",
                                             "inf",
                                             "INF",
                                             "inity",
                                             "nan",
                                             "NaN",
                                             "x",
                                             "(",
                                             ")",
                                             "400",
                                             "-400",
                                             "00000000000000000000",
                                             "\xE9"};
    int numbers = 0;
    int same_numbers = 0;
    for (int n = 0; n < 200000; ++n) {
        std::string text;
        const int length = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < length; ++i) {
            text += pieces[random() % pieces.size()];
        }
        const QString q = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        const std::optional<double> before = ormel::old::player_parse_number(q);
        const QByteArray utf8 = q.toUtf8();
        const std::optional<double> now = ormel::parse_decimal(
            std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
        ++numbers;
        const bool same =
            before.has_value() == now.has_value() &&
            (!before ||
             std::bit_cast<std::uint64_t>(*before) == std::bit_cast<std::uint64_t>(*now) ||
             (std::isnan(*before) && std::isnan(*now)));
        if (same) {
            ++same_numbers;
        } else if (++mismatches <= 20) {
            std::cout << "NUMBER MISMATCH [" << text << "]\n";
        }
    }

    for (const auto& [role, tally] : tallies) {
        std::cout << role << ": " << tally.files << " files, " << tally.same
                  << " with the same outcome; " << tally.written << " written alike, "
                  << tally.committed << " committed alike\n";
        for (const auto& [kind, n] : tally.kinds) {
            std::cout << "    " << n << "  " << kind << "\n";
        }
    }
    std::cout << "player numbers: " << numbers << " texts, " << same_numbers << " alike\n";
    std::cout << "mismatches: " << mismatches << "\n";
    return mismatches == 0 ? 0 : 1;
}
