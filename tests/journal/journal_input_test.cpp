// Journals as people leave them after an editor: other line ends, a byte order mark
// or none, blank lines at the end, tabs, bytes that are not UTF-8, a very large file.
// Each is read or refused with its reason, and reading never writes: the file keeps
// its bytes and its time, and nothing appears beside it. A refused journal refuses a
// commit too, with the same message, and stays as it was.

#include "journal/errors.h"
#include "journal/journal.h"
#include "tests/support/test_support.h"

#include <chrono>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ormel {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;
using Plain = std::vector<std::pair<double, std::string>>;

const std::string BOM = "\xEF\xBB\xBF";
const std::string TITLE(Journal::TITLE);
const std::string EARLIER_TITLE(Journal::LEGACY_HEADER);

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The journal of quai_nord.mov as the program writes it, with LF for line ends.
const std::string QUAI_NORD_LF = TITLE + "quai_nord.mov\n"
                                         "\n"
                                         "[00:00:12.500]\n"
                                         "    Logo trop tôt.\n"
                                         "\n"
                                         "[00:01:05.040]\n"
                                         "    Son coupé en fin de plan.\n"
                                         "    \n"
                                         "    Voir la version longue.\n"
                                         "\n"
                                         "[00:01:05.040]\n"
                                         "    Deuxième remarque au même repère.\n"
                                         "\n"
                                         "[01:02:05.123456]\n"
                                         "    Fondu au noir manquant.\n"
                                         "\n";
const std::string CRLF = replace_all(QUAI_NORD_LF, "\n", "\r\n");
const std::string CR = replace_all(QUAI_NORD_LF, "\n", "\r");

const Plain QUAI_NORD_NOTES = {
    {12.5, "Logo trop tôt."},
    {65.04, "Son coupé en fin de plan.\n\nVoir la version longue."},
    {65.04, "Deuxième remarque au même repère."},
    {3725.123456, "Fondu au noir manquant."},
};

// The earlier form of the same video, one note.
const std::string EARLIER_LF = EARLIER_TITLE + "quai_nord.mov\n\n"
                                               "[00:00:12.500] Logo\n"
                                               "    Logo trop tôt.\n"
                                               "@ 12.5 | a | b | c | d\n\n";

const std::string LEGACY_JSON = R"({"version": 1, "media": "quai_nord.mov", "notes": [)"
                                R"({"seconds": 12.5, "text": "Logo trop tôt."}]})";

std::string txt_error(const std::string& reason) {
    return "Journal TXT illisible ou incompatible (" + reason + ").";
}

std::string not_utf8(const std::string& file, const std::string& bytes, std::size_t at) {
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(bytes[at]));
    return "Le fichier " + file + " n’est pas un texte UTF-8 valide (octet " + byte +
           " à la position " + std::to_string(at) + ").";
}

enum class Role { journal, earlier, legacy };

struct HandCase {
    const char* name;
    Role role;
    std::string bytes;
    Plain notes;       // when it reads
    std::string error; // the message when it is refused
};

void PrintTo(const HandCase& c, std::ostream* out) {
    *out << c.name;
}

// What a folder holds: every name with its bytes and time.
std::map<std::string, std::pair<std::string, fs::file_time_type>> snapshot(const fs::path& dir) {
    std::map<std::string, std::pair<std::string, fs::file_time_type>> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
        found[entry.path().filename().string()] = {read_file(entry.path()),
                                                   fs::last_write_time(entry.path())};
    }
    return found;
}

class HandEditedJournal : public ::testing::TestWithParam<HandCase> {
protected:
    test::TempDir dir;
    Journal journal{dir / "quai_nord.mov"};

    fs::path file_of(Role role) const {
        switch (role) {
        case Role::journal:
            return journal.path();
        case Role::earlier:
            return dir / "quai_nord.txt";
        case Role::legacy:
            return dir / "quai_nord.log";
        }
        return {};
    }

    // Writes the file with a time in the past, so that any write shows.
    void place(Role role, const std::string& bytes) const {
        const fs::path path = file_of(role);
        write_file(path, bytes);
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    }

    static Plain plain(const std::vector<Note>& notes) {
        Plain out;
        for (const Note& note : notes) {
            out.emplace_back(note.seconds, note.text);
        }
        return out;
    }

    // The message of a content error from `action`, or absent when it succeeds.
    template <typename Action> static std::optional<std::string> refusal(Action action) {
        try {
            action();
        } catch (const ContentError& error) {
            return std::string(error.what());
        }
        return std::nullopt;
    }
};

TEST_P(HandEditedJournal, IsReadOrRefusedWithItsReasonAndNeverWritten) {
    const HandCase& c = GetParam();
    place(c.role, c.bytes);
    const auto before = snapshot(dir.path());

    std::vector<Note> notes;
    const std::optional<std::string> refused = refusal([&] { notes = journal.read(); });
    if (c.error.empty()) {
        EXPECT_EQ(refused, std::nullopt);
        EXPECT_EQ(plain(notes), c.notes);
    } else {
        EXPECT_EQ(refused, c.error);
        // A commit reads the same file first, and stops there.
        EXPECT_EQ(refusal([&] { journal.save("Nouvelle note", 1.0); }), c.error);
    }
    EXPECT_EQ(snapshot(dir.path()), before);
}

std::string with_byte_at(const std::string& text, const std::string& anchor,
                         const std::string& bytes) {
    std::string out = text;
    out.replace(out.find(anchor), anchor.size(), bytes);
    return out;
}

const std::string LATIN1 = with_byte_at(CRLF, "tôt", "t\xF4t");
const std::string UTF16 = "\xFF\xFE" + std::string("O\0R\0M\0", 6);
const std::string SURROGATE = with_byte_at(QUAI_NORD_LF, "Logo", "Lo\xED\xA0\x80go");
const std::string OVERLONG = with_byte_at(QUAI_NORD_LF, "Logo", "Lo\xC0\xAFgo");
const std::string CUT_SHORT = QUAI_NORD_LF.substr(0, QUAI_NORD_LF.find("tôt") + 2);
const std::string SMART_QUOTES = with_byte_at(CRLF, "Logo", "\x93Logo\x94");

INSTANTIATE_TEST_SUITE_P(
    Editors, HandEditedJournal,
    ::testing::Values(
        HandCase{"lf_without_bom", Role::journal, QUAI_NORD_LF, QUAI_NORD_NOTES, {}},
        HandCase{"cr_without_bom", Role::journal, CR, QUAI_NORD_NOTES, {}},
        HandCase{"cr_with_bom", Role::journal, BOM + CR, QUAI_NORD_NOTES, {}},
        HandCase{"lf_with_bom", Role::journal, BOM + QUAI_NORD_LF, QUAI_NORD_NOTES, {}},
        HandCase{"line_ends_mixed",
                 Role::journal,
                 BOM + replace_all(replace_all(QUAI_NORD_LF, ".\n", ".\r\n"), "]\n", "]\r"),
                 QUAI_NORD_NOTES,
                 {}},
        HandCase{
            "trailing_blank_lines", Role::journal, CRLF + "\r\n\r\n\r\n\r\n", QUAI_NORD_NOTES, {}},
        HandCase{"no_line_end_after_the_last_line",
                 Role::journal,
                 CRLF.substr(0, CRLF.size() - 4),
                 QUAI_NORD_NOTES,
                 {}},
        HandCase{"blank_lines_before_the_first_note",
                 Role::journal,
                 with_byte_at(CRLF, "\r\n\r\n", "\r\n\r\n\r\n\r\n"),
                 QUAI_NORD_NOTES,
                 {}},
        HandCase{"a_tab_after_the_indent_stays_in_the_text",
                 Role::journal,
                 with_byte_at(CRLF, "    Logo", "    \tLogo"),
                 {{12.5, "\tLogo trop tôt."},
                  QUAI_NORD_NOTES[1],
                  QUAI_NORD_NOTES[2],
                  QUAI_NORD_NOTES[3]},
                 {}},
        HandCase{"a_nul_byte_in_a_text_is_text",
                 Role::journal,
                 with_byte_at(QUAI_NORD_LF, "Logo", std::string("Lo\0go", 5)),
                 {{12.5, std::string("Lo\0go", 5) + " trop tôt."},
                  QUAI_NORD_NOTES[1],
                  QUAI_NORD_NOTES[2],
                  QUAI_NORD_NOTES[3]},
                 {}},
        HandCase{"tabs_instead_of_spaces",
                 Role::journal,
                 replace_all(CRLF, "    ", "\t"),
                 {},
                 txt_error("bloc de note invalide")},
        HandCase{"a_tab_in_place_of_one_space",
                 Role::journal,
                 with_byte_at(CRLF, "    Logo", "   \tLogo"),
                 {},
                 txt_error("bloc de note invalide")},
        HandCase{"blank_lines_holding_spaces_at_the_end",
                 Role::journal,
                 CRLF + "    \r\n  \r\n",
                 {},
                 txt_error("repère temporel invalide")},
        HandCase{"a_space_after_a_time_mark",
                 Role::journal,
                 with_byte_at(CRLF, "[00:00:12.500]", "[00:00:12.500] "),
                 {},
                 txt_error("repère temporel invalide")},
        HandCase{"cr_cr_lf_line_ends",
                 Role::journal,
                 replace_all(QUAI_NORD_LF, "\n", "\r\r\n"),
                 {},
                 txt_error("bloc de note invalide")},
        HandCase{"two_byte_order_marks",
                 Role::journal,
                 BOM + BOM + CRLF,
                 {},
                 txt_error("version de journal inconnue")},
        HandCase{"a_space_after_the_video_name",
                 Role::journal,
                 with_byte_at(CRLF, ".mov", ".mov "),
                 {},
                 txt_error("ce journal appartient à quai_nord.mov ")},
        HandCase{"empty", Role::journal, "", {}, txt_error("version de journal inconnue")},
        HandCase{"only_a_byte_order_mark",
                 Role::journal,
                 BOM,
                 {},
                 txt_error("version de journal inconnue")},
        HandCase{"latin1",
                 Role::journal,
                 LATIN1,
                 {},
                 not_utf8("quai_nord-CORRECTION-A-FAIRE.txt", LATIN1, LATIN1.find('\xF4'))},
        HandCase{
            "windows_1252_quotes",
            Role::journal,
            SMART_QUOTES,
            {},
            not_utf8("quai_nord-CORRECTION-A-FAIRE.txt", SMART_QUOTES, SMART_QUOTES.find('\x93'))},
        HandCase{"utf16_with_its_byte_order_mark",
                 Role::journal,
                 UTF16,
                 {},
                 not_utf8("quai_nord-CORRECTION-A-FAIRE.txt", UTF16, 0)},
        HandCase{"an_encoded_surrogate",
                 Role::journal,
                 SURROGATE,
                 {},
                 not_utf8("quai_nord-CORRECTION-A-FAIRE.txt", SURROGATE, SURROGATE.find('\xED'))},
        HandCase{"an_overlong_encoding",
                 Role::journal,
                 OVERLONG,
                 {},
                 not_utf8("quai_nord-CORRECTION-A-FAIRE.txt", OVERLONG, OVERLONG.find('\xC0'))},
        HandCase{"cut_in_the_middle_of_a_character",
                 Role::journal,
                 CUT_SHORT,
                 {},
                 not_utf8("quai_nord-CORRECTION-A-FAIRE.txt", CUT_SHORT, CUT_SHORT.size() - 1)},
        HandCase{"earlier_form_with_cr_and_bom",
                 Role::earlier,
                 BOM + replace_all(EARLIER_LF, "\n", "\r"),
                 {{12.5, "Logo trop tôt."}},
                 {}},
        HandCase{"earlier_form_with_trailing_blank_lines",
                 Role::earlier,
                 replace_all(EARLIER_LF, "\n", "\r\n") + "\r\n\r\n",
                 {{12.5, "Logo trop tôt."}},
                 {}},
        HandCase{"earlier_form_with_tabs",
                 Role::earlier,
                 replace_all(EARLIER_LF, "    ", "\t"),
                 {},
                 txt_error("bloc de note invalide")},
        // Saved in Latin-1, its header still names this video: refused, not ignored.
        HandCase{"earlier_form_not_utf8_is_refused",
                 Role::earlier,
                 with_byte_at(EARLIER_LF, "tôt", "t\xF4t"),
                 {},
                 "Le fichier quai_nord.txt n’est pas un texte UTF-8 valide (octet 0xF4 à la "
                 "position 92)."},
        HandCase{"legacy_with_bom_and_crlf",
                 Role::legacy,
                 BOM + replace_all(LEGACY_JSON, ", ", ",\r\n\t"),
                 {{12.5, "Logo trop tôt."}},
                 {}},
        // Not JSON, but it opens as a journal of this video: refused, not taken for none.
        HandCase{"legacy_with_a_trailing_comma_is_refused",
                 Role::legacy,
                 with_byte_at(LEGACY_JSON, "]}", ",]}"),
                 {},
                 "Ancien journal illisible ou incompatible (le fichier est abîmé à la position "
                 "96 : valeur manquante ou invalide, par exemple une virgule de trop ou un « - » "
                 "seul)."},
        // Saved in Latin-1 by an editor, it still holds notes: refused, not taken for none.
        HandCase{"legacy_not_utf8_is_refused",
                 Role::legacy,
                 with_byte_at(LEGACY_JSON, "tôt", "t\xF4t"),
                 {},
                 "Ancien journal illisible ou incompatible (le fichier n’est pas un texte UTF-8 "
                 "valide, octet 0xF4 à la position 89)."},
        // RapidJSON's own conversion read this zero as 6e290.
        HandCase{"legacy_zero_with_a_large_exponent",
                 Role::legacy,
                 with_byte_at(LEGACY_JSON, "12.5", "0e93"),
                 {{0.0, "Logo trop tôt."}},
                 {}},
        HandCase{"legacy_number_beyond_a_double_through_its_digits",
                 Role::legacy,
                 with_byte_at(LEGACY_JSON, "12.5", "1" + std::string(400, '0')),
                 {},
                 "Ancien journal illisible ou incompatible (position invalide)."},
        // Read recursively, these brackets exhausted the stack.
        HandCase{"legacy_deeply_nested", Role::legacy, std::string(1 << 20, '['), {}, {}},
        HandCase{"legacy_deeply_nested_then_valid",
                 Role::legacy,
                 with_byte_at(LEGACY_JSON, "\"notes\"",
                              "\"x\": " + std::string(1 << 20, '[') + std::string(1 << 20, ']') +
                                  ", \"notes\""),
                 {{12.5, "Logo trop tôt."}},
                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each note of a group once held its own copy of the group's texts: a few megabytes of
// notes at one position took gigabytes.
TEST(LargeJournal, NotesAtOnePositionShareOneSequenceOfTexts) {
    test::TempDir dir;
    Journal journal(dir / "quai_nord.mov");
    std::string bytes = TITLE + "quai_nord.mov\n\n";
    constexpr int COUNT = 3000;
    for (int i = 0; i < COUNT; ++i) {
        bytes += "[00:00:01.000]\n    note " + std::to_string(i) + "\n\n";
    }
    write_file(journal.path(), bytes);
    for (const std::vector<Note>& notes : {journal.read(), journal.save("une de plus", 1.0)}) {
        ASSERT_GE(notes.size(), static_cast<std::size_t>(COUNT));
        for (const Note& note : notes) {
            ASSERT_TRUE(note.same_time_texts.shares(notes.front().same_time_texts));
        }
        EXPECT_EQ(notes.back().same_time_texts.size(), notes.size());
        EXPECT_EQ(notes.back().same_time_texts[notes.size() - 1], notes.back().text);
    }
}

// About 50 MB written by hand: LF line ends, no byte order mark, notes out of order.
TEST(LargeJournal, FiftyMegabytesReadWholeAndAreNeverWritten) {
    test::TempDir dir;
    const Journal journal(dir / "quai_nord.mov");
    std::string bytes = TITLE + "quai_nord.mov\n\n";
    constexpr std::size_t TARGET = 50u << 20;
    const std::string text = "    Le plan " + std::string(80, 'x') + " — à revoir.\n";
    std::size_t count = 0;
    while (bytes.size() < TARGET) {
        // 3600 positions, each one many times, out of order.
        const std::size_t second = (count * 7919) % 3600;
        char mark[32];
        std::snprintf(mark, sizeof mark, "[%02zu:%02zu:%02zu.250]\n", second / 3600,
                      second / 60 % 60, second % 60);
        bytes.append(mark).append(text).append("\n");
        ++count;
    }
    write_file(journal.path(), bytes);
    // Whole seconds: every file system keeps them (Windows keeps 100 ns, not 1 ns).
    const auto time = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now() -
                                                               std::chrono::hours(24));
    fs::last_write_time(journal.path(), time);

    const std::vector<Note> notes = journal.read();
    ASSERT_EQ(notes.size(), count);
    EXPECT_EQ(notes.front().seconds, 0.25);
    EXPECT_EQ(notes.back().seconds, 3599.25);
    EXPECT_EQ(notes.back().occurrence + 1, static_cast<int>(notes.back().same_time_texts.size()));
    EXPECT_EQ(fs::last_write_time(journal.path()), time);
    EXPECT_EQ(read_file(journal.path()), bytes);

    // The same with one byte that is not UTF-8 near its end.
    bytes[bytes.size() - 10] = '\xE9';
    write_file(journal.path(), bytes);
    fs::last_write_time(journal.path(), time);
    try {
        journal.read();
        ADD_FAILURE() << "read a journal that is not UTF-8";
    } catch (const ContentError& error) {
        EXPECT_EQ(error.what(),
                  not_utf8("quai_nord-CORRECTION-A-FAIRE.txt", bytes, bytes.size() - 10));
    }
    EXPECT_EQ(fs::last_write_time(journal.path()), time);
    EXPECT_EQ(fs::directory_iterator(dir.path())->path(), journal.path());
}

} // namespace
} // namespace ormel
