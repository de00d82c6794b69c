#include "journal/errors.h"
#include "journal/forms.h"
#include "journal/journal.h"
#include "platform/system_error.h"
#include "tests/support/test_support.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace ormel {

// Prints notes readably in failure messages.
void PrintTo(const Note& note, std::ostream* out) {
    *out << "(" << note.seconds << ", \"" << note.text << "\", " << note.occurrence << ", ["
         << note.same_time_texts.size() << " texts])";
}

namespace {

namespace fs = std::filesystem;
using platform::path_from_utf8;
using test::read_file;
using test::TempDir;
using test::write_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

const std::string BOM = "\xEF\xBB\xBF";
const std::string TITLE(Journal::TITLE);
const std::string LEGACY(Journal::LEGACY_HEADER);

// The journal of quai_nord.mov with four notes, two of them at one position.
const std::string QUAI_NORD = BOM + "ORMEL Vidéo Notes — quai_nord.mov\r\n"
                                    "\r\n"
                                    "[00:00:12.500]\r\n"
                                    "    Logo trop tôt.\r\n"
                                    "\r\n"
                                    "[00:01:05.040]\r\n"
                                    "    Son coupé en fin de plan.\r\n"
                                    "    \r\n"
                                    "    Voir la version longue.\r\n"
                                    "\r\n"
                                    "[00:01:05.040]\r\n"
                                    "    Deuxième remarque au même repère.\r\n"
                                    "\r\n"
                                    "[01:02:05.123456]\r\n"
                                    "    Fondu au noir manquant.\r\n"
                                    "\r\n";

const std::string NOT_A_FILE =
    " n’est pas un fichier ordinaire (un dossier, un lien vers un périphérique ou un fichier "
    "spécial porte ce nom). Déplacez-le ou renommez-le, puis réessayez.";

const std::string SON = "Son coupé en fin de plan.\n\nVoir la version longue.";
const std::string DEUXIEME = "Deuxième remarque au même repère.";

std::vector<Note> quai_nord_notes() {
    return {
        {12.5, "Logo trop tôt.", 0, {"Logo trop tôt."}},
        {65.04, SON, 0, {SON, DEUXIEME}},
        {65.04, DEUXIEME, 1, {SON, DEUXIEME}},
        {3725.123456, "Fondu au noir manquant.", 0, {"Fondu au noir manquant."}},
    };
}

// Exposes the steps of a commit.
class OpenJournal : public Journal {
public:
    using Journal::commit;
    using Journal::Journal;
    using Journal::replace;
    using Journal::temporary_path;
};

template <typename Error> std::string message_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& error) {
        return error.what();
    }
    ADD_FAILURE() << "no such error";
    return {};
}

std::string content_error(const std::function<void()>& action) {
    return message_of<ContentError>(action);
}
std::string file_system_error(const std::function<void()>& action) {
    return message_of<FileSystemError>(action);
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// --- Notes and paths -------------------------------------------------------------

TEST(Note, EqualityCoversAllFourFieldsAndTheKeyNamesPositionAndOccurrence) {
    const Note note{12.5, "A", 1, {"B", "A"}};
    EXPECT_EQ(note, (Note{12.5, "A", 1, {"B", "A"}}));
    EXPECT_NE(note, (Note{12.5000001, "A", 1, {"B", "A"}}));
    EXPECT_NE(note, (Note{12.5, "a", 1, {"B", "A"}}));
    EXPECT_NE(note, (Note{12.5, "A", 0, {"B", "A"}}));
    EXPECT_NE(note, (Note{12.5, "A", 1, {"B", "A", "C"}}));
    EXPECT_EQ(note.key(), std::make_pair(12.5, 1));
    const Note fresh{3.0, "x"};
    EXPECT_EQ(fresh.occurrence, 0);
    EXPECT_TRUE(fresh.same_time_texts.empty());
}

TEST(Journal, Constants) {
    EXPECT_EQ(Journal::TITLE, "ORMEL Vid\xC3\xA9o Notes \xE2\x80\x94 ");
    EXPECT_EQ(Journal::LEGACY_HEADER, TITLE + "Journal 1\nVid\xC3\xA9o : ");
    EXPECT_EQ(Journal::SUFFIX, "-CORRECTION-A-FAIRE");
}

TEST(Journal, FileNamesComeFromTheStemOfTheVideo) {
    const struct {
        std::string media;
        std::string journal;
    } cases[] = {
        {"/v/quai_nord.mov", "/v/quai_nord-CORRECTION-A-FAIRE.txt"},
        {"/v/clip.final.mov", "/v/clip.final-CORRECTION-A-FAIRE.txt"},
        {"/v/.hidden", "/v/.hidden-CORRECTION-A-FAIRE.txt"}, // a leading "." is no extension
        {"/v/clip.", "/v/clip.-CORRECTION-A-FAIRE.txt"},     // nor a trailing one
        {"/v/noext", "/v/noext-CORRECTION-A-FAIRE.txt"},
        {"/v/Vidéo été.MXF", "/v/Vidéo été-CORRECTION-A-FAIRE.txt"},
        {"relative.mp4", "relative-CORRECTION-A-FAIRE.txt"},
    };
    for (const auto& c : cases) {
        const OpenJournal journal(path_from_utf8(c.media));
        EXPECT_EQ(journal.media(), path_from_utf8(c.media));
        EXPECT_EQ(journal.path(), path_from_utf8(c.journal)) << c.media;
        EXPECT_EQ(journal.lock_path(), path_from_utf8(c.journal + ".lock"));
    }
    const OpenJournal journal("/v/quai_nord.mov");
    const std::regex temporary(
        R"(/v/\.quai_nord-CORRECTION-A-FAIRE\.txt\.[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}\.tmp)");
    const fs::path first = journal.temporary_path();
    EXPECT_TRUE(std::regex_match(first.generic_string(), temporary)) << first;
    EXPECT_NE(first, journal.temporary_path());
}

// --- Ordering --------------------------------------------------------------------

TEST(OrderNotes, RoundsSortsStablyAndNumbersEachPosition) {
    EXPECT_THAT(Journal::order_notes({{12.5, "B"}, {3.0000004, "A"}, {12.5000001, "C"}}),
                ElementsAre(Note{3.0, "A", 0, {"A"}}, Note{12.5, "B", 0, {"B", "C"}},
                            Note{12.5, "C", 1, {"B", "C"}}));
    EXPECT_TRUE(Journal::order_notes({}).empty());
    // Given occurrences and groups are recomputed, not trusted.
    EXPECT_THAT(Journal::order_notes({{1.0, "x", 7, {"old"}}}),
                ElementsAre(Note{1.0, "x", 0, {"x"}}));
    const std::vector<Note> minus_zero = Journal::order_notes({{-0.0, "z"}});
    EXPECT_EQ(minus_zero.at(0).seconds, 0.0);
}

TEST(OrderNotes, RoundsToSixDecimalsAsTheirTextWould) {
    for (const double seconds :
         {0.0000005, 0.0000015, 0.1234565, 1.0000005, 2.675, 1e-7, 59.9999996, 3725.1234564999,
          86399.9999995, 9e9 + 0.3, 9007199254.74099}) {
        char text[64];
        std::snprintf(text, sizeof text, "%.6f", seconds);
        EXPECT_EQ(Journal::order_notes({{seconds, "x"}}).at(0).seconds, std::stod(text)) << text;
    }
}

TEST(OrderNotes, RefusesNegativeAndNonFinitePositionsTheFirstBadNoteDeciding) {
    for (const double bad : {-1e-7, -1.0, NaN, INF, -INF}) {
        EXPECT_EQ(content_error([&] {
                      Journal::order_notes({{1.0, "ok"}, {bad, "x"}});
                  }),
                  "position invalide")
            << bad;
    }
}

// --- Parsing ---------------------------------------------------------------------

struct ParseCase {
    const char* name;
    std::string raw;
    std::vector<std::pair<double, std::string>> notes; // when it parses
    std::string error;                                 // the reason when it does not
};

void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << c.name;
}

class ParseTxt : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTxt, ReadsBothFormsOrGivesTheReason) {
    const ParseCase& c = GetParam();
    const Journal journal("/videos/clip.mp4");
    if (!c.error.empty()) {
        EXPECT_EQ(content_error([&] { journal.parse_txt(c.raw); }),
                  "Journal TXT illisible ou incompatible (" + c.error + ").");
        return;
    }
    std::vector<std::pair<double, std::string>> found;
    for (const Note& note : journal.parse_txt(c.raw)) {
        found.emplace_back(note.seconds, note.text);
    }
    EXPECT_EQ(found, c.notes);
}

const std::string CLIP = TITLE + "clip.mp4\n\n";
const std::string EARLIER = LEGACY + "clip.mp4\n\n";

std::string earlier_record(const std::string& at_line, const std::string& text = "    Logo") {
    return "n'importe quoi\n" + text + "\n" + at_line + "\n\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseTxt,
    ::testing::Values(
        ParseCase{"header_only_without_line_end", TITLE + "clip.mp4", {}, {}},
        ParseCase{"header_and_blank_line", CLIP, {}, {}},
        ParseCase{"one_note", CLIP + "[00:00:12.500]\n    Logo\n\n", {{12.5, "Logo"}}, {}},
        ParseCase{"no_final_blank_line", CLIP + "[00:00:12.500]\n    Logo", {{12.5, "Logo"}}, {}},
        ParseCase{"empty_lines_around_the_records_are_ignored",
                  CLIP + "\n\n\n[00:00:01.000]\n    a\n\n[00:00:02.000]\n    b\n\n\n\n\n",
                  {{1.0, "a"}, {2.0, "b"}},
                  {}},
        ParseCase{"more_spaces_stay_in_the_text",
                  CLIP + "[00:00:01.000]\n      two\n    \n     one\n",
                  {{1.0, "  two\n\n one"}},
                  {}},
        ParseCase{"the_name_of_the_video_in_another_case", TITLE + "CLIP.MP4\n\n", {}, {}},
        ParseCase{"sorted_by_position_stably",
                  CLIP + "[00:00:12.500]\n    B\n\n[00:00:03.000]\n    A\n\n"
                         "[00:00:12.500]\n    C\n\n",
                  {{3.0, "A"}, {12.5, "B"}, {12.5, "C"}},
                  {}},
        ParseCase{"empty", "", {}, "version de journal inconnue"},
        ParseCase{"another_program", "Notes de montage\n\n", {}, "version de journal inconnue"},
        ParseCase{"title_in_another_case",
                  "ORMEL VIDÉO NOTES — clip.mp4\n\n",
                  {},
                  "version de journal inconnue"},
        ParseCase{"header_with_a_single_line_end",
                  TITLE + "clip.mp4\n",
                  {},
                  "ce journal appartient à clip.mp4\n"},
        ParseCase{"header_of_two_lines",
                  TITLE + "clip.mp4\nsuite\n\n",
                  {},
                  "ce journal appartient à clip.mp4\nsuite"},
        ParseCase{"another_video_with_the_same_stem",
                  TITLE + "clip.mov\n\n",
                  {},
                  "ce journal appartient à clip.mov"},
        ParseCase{"two_empty_lines_between_records",
                  CLIP + "[00:00:01.000]\n    a\n\n\n[00:00:02.000]\n    b\n",
                  {},
                  "repère temporel invalide"},
        ParseCase{"bad_time_mark", CLIP + "[0:00:01.000]\n    a\n", {}, "repère temporel invalide"},
        ParseCase{
            "time_mark_without_text", CLIP + "[00:00:01.000]\n\n", {}, "bloc de note invalide"},
        ParseCase{"text_indented_with_a_tab",
                  CLIP + "[00:00:01.000]\n\ta\n",
                  {},
                  "bloc de note invalide"},
        ParseCase{"text_indented_with_three_spaces",
                  CLIP + "[00:00:01.000]\n   a\n",
                  {},
                  "bloc de note invalide"},
        ParseCase{"the_first_fault_in_file_order_decides",
                  CLIP + "[00:00:01.000]\n  a\n\n[bad]\n    b\n",
                  {},
                  "bloc de note invalide"},
        ParseCase{"earlier_form",
                  EARLIER + earlier_record("@ 12.5 | a | b | c | d"),
                  {{12.5, "Logo"}},
                  {}},
        ParseCase{"earlier_form_several_lines_and_records",
                  EARLIER + "x\n    deux\n    lignes\n@ 40 | a | b | c | d\n\n" +
                      earlier_record("@ 12.5 | [00:00:40.000] | b | c | d"),
                  {{12.5, "Logo"}, {40.0, "deux\nlignes"}},
                  {}},
        ParseCase{"earlier_form_number_with_space_sign_and_exponent",
                  EARLIER + earlier_record("@  +1.25e1  | a | b | c | d"),
                  {{12.5, "Logo"}},
                  {}},
        ParseCase{"earlier_form_tiny_number_reads_as_zero",
                  EARLIER + earlier_record("@ 1e-999 | a | b | c | d"),
                  {{0.0, "Logo"}},
                  {}},
        ParseCase{"earlier_form_four_fields",
                  EARLIER + earlier_record("@ 12.5 | a | b | c"),
                  {},
                  "ligne « @ » sans ses cinq champs"},
        ParseCase{"earlier_form_six_fields",
                  EARLIER + earlier_record("@ 12.5 | a | b | c | d | e"),
                  {},
                  "ligne « @ » sans ses cinq champs"},
        ParseCase{"earlier_form_without_at_line",
                  EARLIER + "x\n    Logo\n\n",
                  {},
                  "ancien repère incomplet"},
        ParseCase{"earlier_form_single_line",
                  EARLIER + "@ 1 | a | b | c | d\n",
                  {},
                  "ancien repère incomplet"},
        ParseCase{"earlier_form_without_text",
                  EARLIER + "x\n@ 1 | a | b | c | d\n",
                  {},
                  "bloc de note invalide"},
        ParseCase{"earlier_form_position_not_a_number",
                  EARLIER + earlier_record("@ douze | a | b | c | d"),
                  {},
                  "position illisible « douze »"},
        ParseCase{"earlier_form_infinity",
                  EARLIER + earlier_record("@ Infinity | a | b | c | d"),
                  {},
                  "position invalide"},
        ParseCase{"earlier_form_inf",
                  EARLIER + earlier_record("@ -inf | a | b | c | d"),
                  {},
                  "position invalide"},
        ParseCase{"earlier_form_nan",
                  EARLIER + earlier_record("@ NaN | a | b | c | d"),
                  {},
                  "position invalide"},
        ParseCase{"earlier_form_too_large",
                  EARLIER + earlier_record("@ 1e999 | a | b | c | d"),
                  {},
                  "position invalide"},
        ParseCase{"earlier_form_negative",
                  EARLIER + earlier_record("@ -1 | a | b | c | d"),
                  {},
                  "position invalide"},
        ParseCase{"earlier_form_other_video",
                  LEGACY + "autre.mp4\n\n",
                  {},
                  "ce journal appartient à autre.mp4"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseTxt, AFaultNamesTheFirstLineOfItsRecordAsAnEditorNumbersIt) {
    struct Case {
        const char* name;
        std::string raw;
        std::optional<FaultyLine> line; // none: a fault of the header
    };
    const std::string good = "[00:00:01.000]\n    a\n\n";
    const Case cases[] = {
        {"first_record", CLIP + "[00:00:16.5]\n    a\n", FaultyLine{3, "[00:00:16.5]"}},
        {"third_record", CLIP + good + good + "[00:00:16.5]\n    a\n",
         FaultyLine{9, "[00:00:16.5]"}},
        // Blank lines before the first record count too (a read file has LF line ends
        // by then, its byte order mark gone).
        {"after_blank_lines",
         TITLE + "clip.mp4\n\n\n\n[00:00:01.000]\n    a\n\n[00:00:02.000]\n  b\n",
         FaultyLine{8, "[00:00:02.000]"}},
        {"earlier_form",
         EARLIER + earlier_record("@ 1 | a | b | c | d") + earlier_record("@ x | a | b | c | d"),
         FaultyLine{8, "n'importe quoi"}},
        {"header", TITLE + "autre.mp4\n\n" + good, std::nullopt},
    };
    const Journal journal("/videos/clip.mp4");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            journal.parse_txt(c.raw);
            ADD_FAILURE() << "read";
        } catch (const ContentError& error) {
            EXPECT_TRUE(std::string(error.what()).starts_with("Journal TXT illisible"));
            EXPECT_EQ(error.line(), c.line) << error.what();
        }
    }
}

TEST(ParseTxt, GroupsNearlyEqualPositionsInFileOrder) {
    const Journal journal("/videos/clip.mp4");
    EXPECT_THAT(journal.parse_txt(EARLIER +
                                  earlier_record("@ 12.5000001 | a | b | c | d", "    b") +
                                  earlier_record("@ 12.5 | a | b | c | d", "    a")),
                ElementsAre(Note{12.5, "b", 0, {"b", "a"}}, Note{12.5, "a", 1, {"b", "a"}}));
}

TEST(CheckMedia, ComparesNamesUnderFullCaseFolding) {
    const Journal journal(path_from_utf8("/v/Straße.mov"));
    EXPECT_NO_THROW(journal.check_media("STRASSE.MOV"));
    EXPECT_NO_THROW(journal.check_media("straße.mov"));
    EXPECT_EQ(content_error([&] { journal.check_media("Strasse.mp4"); }),
              "ce journal appartient à Strasse.mp4");
    // No normalisation beyond folding: a decomposed é is another name.
    const Journal accented(path_from_utf8("/v/été.mov"));
    EXPECT_NO_THROW(accented.check_media("ÉTÉ.MOV"));
    EXPECT_THROW(accented.check_media("e\xCC\x81t\xC3\xA9.mov"), ContentError);
}

// --- Reading the files -------------------------------------------------------------

class JournalFiles : public ::testing::Test {
protected:
    TempDir dir;
    fs::path media = dir / "clip.mp4";
    fs::path journal_file = dir / "clip-CORRECTION-A-FAIRE.txt";
    fs::path earlier_file = dir / "clip.txt";
    fs::path legacy_file = dir / "clip.log";
    OpenJournal journal{media};

    static std::vector<std::pair<double, std::string>> plain(const std::vector<Note>& notes) {
        std::vector<std::pair<double, std::string>> out;
        for (const Note& note : notes) {
            out.emplace_back(note.seconds, note.text);
        }
        return out;
    }
};

TEST_F(JournalFiles, NoFileGivesNoNotesAndCreatesNothing) {
    EXPECT_TRUE(journal.read().empty());
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST_F(JournalFiles, TheQuaiNordJournalReadsBackWithItsFourNotes) {
    ASSERT_EQ(QUAI_NORD.size(), 277u);
    const OpenJournal quai(dir / "quai_nord.mov");
    write_file(quai.path(), QUAI_NORD);
    EXPECT_EQ(quai.read(), quai_nord_notes());
}

TEST_F(JournalFiles, AnyLineEndsWithOrWithoutByteOrderMarkReadAlike) {
    const OpenJournal quai(dir / "quai_nord.mov");
    const std::string lf = replace_all(QUAI_NORD.substr(3), "\r\n", "\n");
    for (const std::string& variant : {lf, BOM + lf, replace_all(lf, "\n", "\r"),
                                       QUAI_NORD.substr(3), BOM + replace_all(lf, "\n", "\r")}) {
        write_file(quai.path(), variant);
        EXPECT_EQ(quai.read(), quai_nord_notes());
    }
}

TEST_F(JournalFiles, SavingTheQuaiNordNotesWritesItByteForByte) {
    OpenJournal quai(dir / "quai_nord.mov");
    quai.save("Son coupé en fin de plan.\r\n\r\nVoir la version longue.", 65.04);
    quai.save("Fondu au noir manquant.", 3725.123456);
    quai.save("Logo trop tôt.", 12.5);
    const std::vector<Note> notes = quai.save(DEUXIEME, 65.04);
    EXPECT_EQ(notes, quai_nord_notes());
    EXPECT_EQ(read_file(quai.path()), QUAI_NORD);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"quai_nord-CORRECTION-A-FAIRE.txt"}));
}

TEST_F(JournalFiles, AJournalThatIsNotUtf8GivesTheDecodersMessageUnwrapped) {
    const std::string bytes = TITLE + "clip.mp4\r\n\r\n[00:00:01.000]\r\n    caf\xE9\r\n";
    write_file(journal_file, bytes);
    EXPECT_EQ(content_error([&] { journal.read(); }),
              "Le fichier clip-CORRECTION-A-FAIRE.txt n’est pas un texte UTF-8 valide (octet 0xE9 "
              "à la position " +
                  std::to_string(bytes.find('\xE9')) + ").");
}

TEST_F(JournalFiles, SystemFailuresArePassedOnAsTheyCome) {
    fs::create_directory(journal_file);
    EXPECT_EQ(file_system_error([&] { journal.read(); }),
              "Impossible de lire le journal clip-CORRECTION-A-FAIRE.txt : « "
              "clip-CORRECTION-A-FAIRE.txt »" +
                  NOT_A_FILE);
    fs::remove(journal_file);
    fs::create_directory(earlier_file);
    EXPECT_EQ(file_system_error([&] { journal.read(); }),
              "Impossible de lire l’ancien journal clip.txt : « clip.txt »" + NOT_A_FILE);
    fs::remove(earlier_file);
    fs::create_directory(legacy_file);
    EXPECT_EQ(file_system_error([&] { journal.read(); }),
              "Impossible de lire l’ancien journal clip.log : « clip.log »" + NOT_A_FILE);
}

// The common failures are told in French on every system, naming the user's file and
// what to do; the system's own text is given only for the rest.
TEST(SystemMessages, CommonFailuresHaveFrenchTextsThatNameTheUsersFile) {
    using platform::Failure;
    const fs::path journal = fs::path("videos") / "clip-CORRECTION-A-FAIRE.txt";
    const fs::path lock = fs::path("videos") / "clip-CORRECTION-A-FAIRE.txt.lock";
    const std::string saving = "Impossible d’enregistrer le journal clip-CORRECTION-A-FAIRE.txt : ";
    const struct {
        Failure failure;
        bool writing;
        std::string message;
    } cases[] = {
        {Failure::access_denied, true,
         saving + "accès refusé. Demandez le droit d’écrire dans ce dossier, ou copiez la vidéo "
                  "dans un dossier où vous pouvez écrire."},
        {Failure::access_denied, false,
         "Impossible de lire le journal clip-CORRECTION-A-FAIRE.txt : accès refusé. Demandez le "
         "droit de lire ce fichier."},
        {Failure::read_only, true,
         saving + "le dossier ou le disque est en lecture seule. Copiez la vidéo dans un dossier "
                  "où vous pouvez écrire."},
        {Failure::disk_full, true,
         saving + "le disque est plein. Libérez de la place sur ce disque, puis réessayez."},
        {Failure::name_too_long, true,
         saving + "son chemin est trop long pour le système. Raccourcissez le nom de la vidéo "
                  "ou de ses dossiers."},
        {Failure::in_use, true,
         saving + "le fichier est ouvert dans un autre programme. Fermez-le dans cet autre "
                  "programme, puis réessayez."},
        {Failure::not_found, true,
         saving + "son dossier n’existe pas ou n’est plus accessible. Vérifiez que le disque ou "
                  "le partage réseau est toujours connecté, puis réessayez."},
        {Failure::io_error, true,
         saving + "le disque ou le réseau a signalé une erreur de lecture ou d’écriture. "
                  "Vérifiez le disque ou la connexion au partage réseau, puis réessayez."},
        {Failure::busy, true, "Le journal est occupé. Réessayez dans un instant."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const platform::SystemError error = platform::failure_of(c.failure, 5, lock);
        const FileSystemError told = translate(error, journal_subject(journal, c.writing));
        EXPECT_EQ(told.what(), c.message);
        EXPECT_EQ(told.code(), error.code()); // the system's error stays behind it
    }
    // The rest: the system's own text, still under the user's file.
    const platform::SystemError other = platform::failure_of(Failure::other, 5, lock);
    EXPECT_EQ(translate(other, journal_subject(journal, true)).what(),
              saving + other.system_text() + ".");
    EXPECT_THAT(translate(other, journal_subject(fs::path("clip.log"), false)).what(),
                StartsWith("Impossible de lire l’ancien journal clip.log : "));
}

struct ChainCase {
    const char* name;
    std::optional<std::string> journal, earlier, legacy;
    std::vector<std::pair<double, std::string>> notes;
    std::string error; // the whole message, when the chain fails
};

void PrintTo(const ChainCase& c, std::ostream* out) {
    *out << c.name;
}

class ReadChain : public JournalFiles, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(ReadChain, TriesTheJournalThenTheEarlierThenTheLegacyFile) {
    const ChainCase& c = GetParam();
    const std::pair<const std::optional<std::string>*, fs::path> files[] = {
        {&c.journal, journal_file}, {&c.earlier, earlier_file}, {&c.legacy, legacy_file}};
    for (const auto& [bytes, path] : files) {
        if (*bytes) {
            write_file(path, **bytes);
        }
    }
    const auto before = names_in(dir.path());
    if (c.error.empty()) {
        EXPECT_EQ(plain(journal.read()), c.notes);
    } else {
        EXPECT_EQ(content_error([&] { journal.read(); }), c.error);
    }
    EXPECT_EQ(names_in(dir.path()), before); // reading never writes
}

const std::string LEGACY_NOTE = R"({"version": 1, "media": "clip.mp4", "notes": [)"
                                R"({"seconds": 40, "text": "legacy"}]})";
const std::string ANCIEN = "Ancien journal illisible ou incompatible (";
std::string legacy_with(const std::string& members) {
    return R"({"version": 1, "media": "clip.mp4", )" + members + "}";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadChain,
    ::testing::Values(
        ChainCase{"journal_first",
                  CLIP + "[00:00:01.000]\n    journal\n",
                  EARLIER + earlier_record("@ 2 | a | b | c | d"),
                  LEGACY_NOTE,
                  {{1.0, "journal"}},
                  {}},
        ChainCase{"an_empty_journal_hides_the_others",
                  CLIP,
                  EARLIER + earlier_record("@ 2 | a | b | c | d"),
                  LEGACY_NOTE,
                  {},
                  {}},
        ChainCase{"an_unreadable_journal_hides_the_others",
                  TITLE + "autre.mp4\n\n",
                  std::nullopt,
                  LEGACY_NOTE,
                  {},
                  "Journal TXT illisible ou incompatible (ce journal appartient à autre.mp4)."},
        ChainCase{"earlier_file",
                  std::nullopt,
                  EARLIER + earlier_record("@ 2 | a | b | c | d"),
                  LEGACY_NOTE,
                  {{2.0, "Logo"}},
                  {}},
        ChainCase{"earlier_file_in_current_form_and_other_case",
                  std::nullopt,
                  TITLE + "CLIP.mp4\r\n\r\n[00:00:03.000]\r\n    cur\r\n",
                  LEGACY_NOTE,
                  {{3.0, "cur"}},
                  {}},
        ChainCase{"earlier_file_without_notes_stops_the_chain",
                  std::nullopt,
                  EARLIER,
                  LEGACY_NOTE,
                  {},
                  {}},
        ChainCase{"earlier_file_of_another_video_is_ignored",
                  std::nullopt,
                  LEGACY + "autre.mp4\n\nx\n    a\n@ 2 | a | b | c | d\n",
                  LEGACY_NOTE,
                  {{40.0, "legacy"}},
                  {}},
        ChainCase{"an_unrelated_text_file_is_ignored",
                  std::nullopt,
                  "Liste de courses\n- pain\n",
                  LEGACY_NOTE,
                  {{40.0, "legacy"}},
                  {}},
        // Its header names this video: its notes are not taken for none.
        ChainCase{"an_earlier_file_of_this_video_not_in_utf8_is_refused",
                  std::nullopt,
                  EARLIER + "x\n    caf\xE9\n@ 2 | a | b | c | d\n",
                  LEGACY_NOTE,
                  {},
                  "Le fichier clip.txt n’est pas un texte UTF-8 valide (octet 0xE9 à la position "
                  "61)."},
        ChainCase{"an_earlier_file_not_in_utf8_is_ignored",
                  std::nullopt,
                  "Liste de courses \xE0 faire\n\n- caf\xE9\n",
                  LEGACY_NOTE,
                  {{40.0, "legacy"}},
                  {}},
        ChainCase{"earlier_header_matching_only_when_the_title_case_is_ignored",
                  std::nullopt,
                  "ORMEL VIDÉO NOTES — JOURNAL 1\nVIDÉO : clip.mp4\n\n",
                  LEGACY_NOTE,
                  {},
                  "Journal TXT illisible ou incompatible (version de journal inconnue)."},
        ChainCase{"earlier_file_unreadable",
                  std::nullopt,
                  EARLIER + "x\n    a\n",
                  LEGACY_NOTE,
                  {},
                  "Journal TXT illisible ou incompatible (ancien repère incomplet)."},
        ChainCase{"legacy_notes_in_any_order",
                  std::nullopt,
                  std::nullopt,
                  legacy_with(R"("notes": [{"seconds": 12.5, "text": "b"},)"
                              R"({"seconds": 3.0000004, "text": "a", "extra": true}], "x": 1)"),
                  {{3.0, "a"}, {12.5, "b"}},
                  {}},
        ChainCase{
            "legacy_version_as_a_decimal",
            std::nullopt,
            std::nullopt,
            BOM +
                R"({"version": 1.0, "media": "CLIP.MP4", "notes": [{"seconds": 1, "text": "v"}]})",
            {{1.0, "v"}},
            {}},
        ChainCase{"legacy_line_ends_become_lf",
                  std::nullopt,
                  std::nullopt,
                  legacy_with(R"("notes": [{"seconds": 1, "text": "a\r\nb\rc\n"}])"),
                  {{1.0, "a\nb\nc\n"}},
                  {}},
        ChainCase{"legacy_version_2",
                  std::nullopt,
                  std::nullopt,
                  R"({"version": 2, "media": "x", "notes": [{"seconds": 1, "text": "v"}]})",
                  {},
                  {}},
        ChainCase{"legacy_without_version",
                  std::nullopt,
                  std::nullopt,
                  R"({"media": "clip.mp4", "notes": []})",
                  {},
                  {}},
        ChainCase{"legacy_without_notes",
                  std::nullopt,
                  std::nullopt,
                  R"({"version": 1, "media": "autre.mp4"})",
                  {},
                  {}},
        ChainCase{"legacy_not_an_object", std::nullopt, std::nullopt, "[1, 2]", {}, {}},
        // Cut short, but it opens as a journal of this video: refused, never taken for none.
        ChainCase{"legacy_cut_short",
                  std::nullopt,
                  std::nullopt,
                  "{\"version\": 1,",
                  {},
                  ANCIEN + "le fichier s’arrête avant la fin de l’objet : il est incomplet)."},
        ChainCase{"legacy_not_json", std::nullopt, std::nullopt, "{version: 1}", {}, {}},
        // A legacy journal whose text cannot be decoded is not "no notes": its first
        // change would write a journal without them.
        ChainCase{"legacy_not_utf8",
                  std::nullopt,
                  std::nullopt,
                  legacy_with("\"notes\": [{\"seconds\": 1, \"text\": \"caf\xE9\"}]"),
                  {},
                  ANCIEN + "le fichier n’est pas un texte UTF-8 valide, octet 0xE9 à la position "
                           "73)."},
        ChainCase{"legacy_not_utf8_and_not_a_journal",
                  std::nullopt,
                  std::nullopt,
                  "ffmpeg: caf\xE9 {\"version\": 1}",
                  {},
                  {}},
        ChainCase{"legacy_lone_surrogate_in_a_note",
                  std::nullopt,
                  std::nullopt,
                  legacy_with(R"("notes": [{"seconds": 1, "text": "a\ud800b"}])"),
                  {},
                  ANCIEN + "« \\ud800 » à la position 71 est une moitié de paire UTF-16 sans "
                           "l’autre, pas un caractère)."},
        ChainCase{"legacy_lone_low_surrogate_after_a_pair",
                  std::nullopt,
                  std::nullopt,
                  legacy_with(R"("notes": [{"seconds": 1, "text": "\ud83c\udfac\uDC00"}])"),
                  {},
                  ANCIEN + "« \\uDC00 » à la position 82 est une moitié de paire UTF-16 sans "
                           "l’autre, pas un caractère)."},
        ChainCase{"legacy_lone_surrogate_in_a_file_that_is_no_journal",
                  std::nullopt,
                  std::nullopt,
                  R"({"version": 2, "notes": [{"seconds": 1, "text": "\ud800"}]})",
                  {},
                  {}},
        ChainCase{
            "legacy_pairs_and_escaped_backslashes_read_as_they_are",
            std::nullopt,
            std::nullopt,
            legacy_with(R"("notes": [{"seconds": 1, "text": "\ud83c\udfac \\ud800 \u00e9"}])"),
            {{1.0, "🎬 \\ud800 é"}},
            {}},
        // Only a note's own position may make a legacy journal unreadable.
        ChainCase{"legacy_numbers_beyond_a_double_elsewhere_are_ignored",
                  std::nullopt,
                  std::nullopt,
                  legacy_with(R"("big": 1e400, "small": -1e-400, "zero": 0e400, "digits": )" +
                              std::string(400, '9') +
                              R"(, "notes": [{"seconds": 0e400, "text": "a", "x": -2E+999}])"),
                  {{0.0, "a"}},
                  {}},
        ChainCase{
            "legacy_version_beyond_a_double_is_no_journal",
            std::nullopt,
            std::nullopt,
            R"({"version": 1e400, "media": "clip.mp4", "notes": [{"seconds": 1, "text": "a"}]})",
            {},
            {}},
        ChainCase{"legacy_position_beyond_what_a_mark_carries",
                  std::nullopt,
                  std::nullopt,
                  legacy_with(R"("notes": [{"seconds": 1e20, "text": "a"}])"),
                  {},
                  ANCIEN + "position invalide)."},
        ChainCase{"legacy_of_another_video",
                  std::nullopt,
                  std::nullopt,
                  R"({"version": 1, "media": "autre.mp4", "notes": []})",
                  {},
                  ANCIEN + "ce journal appartient à autre.mp4)."},
        ChainCase{"legacy_without_media",
                  std::nullopt,
                  std::nullopt,
                  R"({"version": 1, "notes": []})",
                  {},
                  ANCIEN + "« media » manquant)."},
        ChainCase{"legacy_media_not_text",
                  std::nullopt,
                  std::nullopt,
                  R"({"version": 1, "media": 3, "notes": []})",
                  {},
                  ANCIEN + "« media » n’est pas un texte)."},
        ChainCase{"legacy_notes_not_an_array",
                  std::nullopt,
                  std::nullopt,
                  legacy_with(R"("notes": {"seconds": 1, "text": "a"})"),
                  {},
                  ANCIEN + "« notes » n’est pas une liste d’objets)."},
        ChainCase{"legacy_note_not_an_object",
                  std::nullopt,
                  std::nullopt,
                  legacy_with(R"("notes": [["a"]])"),
                  {},
                  ANCIEN + "« notes » n’est pas une liste d’objets)."},
        ChainCase{"legacy_note_without_text",
                  std::nullopt,
                  std::nullopt,
                  legacy_with(R"("notes": [{"seconds": 1}])"),
                  {},
                  ANCIEN + "note sans « text »)."},
        ChainCase{"legacy_note_without_seconds",
                  std::nullopt,
                  std::nullopt,
                  legacy_with(R"("notes": [{"text": "a"}])"),
                  {},
                  ANCIEN + "note sans « seconds »)."},
        ChainCase{"legacy_text_not_text",
                  std::nullopt,
                  std::nullopt,
                  legacy_with(R"("notes": [{"seconds": 1, "text": 5}])"),
                  {},
                  ANCIEN + "champ texte invalide)."},
        ChainCase{"legacy_seconds_as_text",
                  std::nullopt,
                  std::nullopt,
                  legacy_with(R"("notes": [{"seconds": "12", "text": "a"}])"),
                  {},
                  ANCIEN + "position invalide)."},
        ChainCase{"legacy_nan",
                  std::nullopt,
                  std::nullopt,
                  legacy_with(R"("notes": [{"seconds": NaN, "text": "a"}])"),
                  {},
                  ANCIEN + "position invalide)."},
        ChainCase{"legacy_minus_infinity",
                  std::nullopt,
                  std::nullopt,
                  legacy_with(R"("notes": [{"seconds": -Infinity, "text": "a"}])"),
                  {},
                  ANCIEN + "position invalide)."},
        ChainCase{
            "legacy_the_first_bad_note_decides",
            std::nullopt,
            std::nullopt,
            legacy_with(R"("notes": [{"seconds": -1, "text": "a"}, {"seconds": 1, "text": 5}])"),
            {},
            ANCIEN + "position invalide)."},
        // Beyond a double, as the earlier form reads it: infinity, not a position.
        ChainCase{"legacy_number_too_large",
                  std::nullopt,
                  std::nullopt,
                  legacy_with(R"("notes": [{"seconds": 1e400, "text": "a"}])"),
                  {},
                  ANCIEN + "position invalide)."}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Saving and deleting in one process ----------------------------------------------

TEST_F(JournalFiles, AnEmptyNoteIsRefusedWithoutTakingTheLock) {
    // The lock is held elsewhere: an empty note must be refused before it is tried.
    const platform::JournalLock held(journal.lock_path());
    for (const std::string text :
         {"", "   ", "\t\r\n \r", "\xC2\xA0", "\xE3\x80\x80\n\xE2\x80\xA8"}) {
        EXPECT_EQ(content_error([&] { journal.save(text, 1.0); }), "La note est vide.");
    }
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"clip-CORRECTION-A-FAIRE.txt.lock"}));
}

TEST_F(JournalFiles, TextsKeepTheirSpacesAndGetLfLineEnds) {
    const std::vector<Note> notes = journal.save("  first\r\nsecond\rthird  \r\n\r\n", 2.0);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].text, "  first\nsecond\nthird  \n\n");
    EXPECT_EQ(read_file(journal_file),
              BOM + TITLE +
                  "clip.mp4\r\n\r\n[00:00:02.000]\r\n      first\r\n    second\r\n"
                  "    third  \r\n    \r\n    \r\n\r\n");
    EXPECT_EQ(journal.read(), notes);
    // Not white space: a zero-width space is a text.
    EXPECT_EQ(journal.save("\xE2\x80\x8B", 3.0).size(), 2u);
}

TEST_F(JournalFiles, ANewNoteAtATakenPositionComesLast) {
    journal.save("a", 5.0);
    journal.save("other", 1.0);
    const std::vector<Note> notes = journal.save("b", 5.0000001);
    EXPECT_THAT(notes, ElementsAre(Note{1.0, "other", 0, {"other"}}, Note{5.0, "a", 0, {"a", "b"}},
                                   Note{5.0, "b", 1, {"a", "b"}}));
    EXPECT_EQ(journal.read(), notes);
}

TEST_F(JournalFiles, AnEditedNoteKeepsItsPlaceAndPosition) {
    journal.save("a", 5.0);
    std::vector<Note> notes = journal.save("b", 5.0);
    notes = journal.save("b edited", 99.0, notes[1]); // `seconds` is not used for an edit
    EXPECT_THAT(notes, ElementsAre(Note{5.0, "a", 0, {"a", "b edited"}},
                                   Note{5.0, "b edited", 1, {"a", "b edited"}}));
    EXPECT_EQ(notes[1].key(), std::make_pair(5.0, 1));
    EXPECT_EQ(journal.read(), notes);
}

TEST_F(JournalFiles, ARestoredNoteReturnsToItsPlaceUnlessTheJournalChangedMeanwhile) {
    struct Case {
        const char* name;
        int deleted;  // index among a, b, c (a and b at 5 s, c at 9 s)
        bool changed; // another writer adds "d" at 5 s in between
        std::vector<std::pair<double, std::string>> after;
    };
    const Case cases[] = {
        {"first at its position", 0, false, {{5.0, "a"}, {5.0, "b"}, {9.0, "c"}}},
        {"second at its position", 1, false, {{5.0, "a"}, {5.0, "b"}, {9.0, "c"}}},
        {"alone at its position", 2, false, {{5.0, "a"}, {5.0, "b"}, {9.0, "c"}}},
        {"changed: last at its position",
         0,
         true,
         {{5.0, "b"}, {5.0, "d"}, {5.0, "a"}, {9.0, "c"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(journal_file);
        journal.save("a", 5.0);
        journal.save("b", 5.0);
        const std::vector<Note> notes = journal.save("c", 9.0);
        const std::vector<Note> since = journal.remove(notes[c.deleted]);
        if (c.changed) {
            Journal(media).save("d", 5.0);
        }
        const std::vector<Note> restored = journal.restore(notes[c.deleted], since);
        EXPECT_EQ(plain(restored), c.after);
        EXPECT_EQ(journal.read(), restored);
        if (!c.changed) {
            EXPECT_EQ(restored, notes) << "occurrences and same-time texts as before";
        }
    }
    EXPECT_THROW(journal.restore(Note{1.0, " \n"}, journal.read()), ContentError);
}

TEST_F(JournalFiles, DeletingTheLastNoteLeavesTheHeaderAndTheOthersUnread) {
    write_file(legacy_file, LEGACY_NOTE);
    const std::vector<Note> notes = journal.read();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(journal.remove(notes[0]).empty());
    EXPECT_EQ(read_file(journal_file), BOM + TITLE + "clip.mp4\r\n\r\n");
    EXPECT_TRUE(journal.read().empty());
    EXPECT_EQ(read_file(legacy_file), LEGACY_NOTE);
}

TEST_F(JournalFiles, TheFirstChangeCarriesTheEarlierOrLegacyNotesOver) {
    const std::string earlier =
        EARLIER + earlier_record("@ 2 | a | b | c | d") + "y\n    autre\n@ 1 | a | b | c | d\n\n";
    const std::string legacy =
        legacy_with(R"("notes": [{"seconds": 40, "text": "ligne\r\nsuivante"}])");
    for (const bool from_earlier : {true, false}) {
        SCOPED_TRACE(from_earlier ? "earlier file" : "legacy file");
        fs::remove(journal_file);
        const fs::path source = from_earlier ? earlier_file : legacy_file;
        const std::string& bytes = from_earlier ? earlier : legacy;
        write_file(source, bytes);
        const std::vector<Note> notes = journal.save("nouvelle", 3.0);
        EXPECT_EQ(plain(notes), from_earlier
                                    ? (std::vector<std::pair<double, std::string>>{
                                          {1.0, "autre"}, {2.0, "Logo"}, {3.0, "nouvelle"}})
                                    : (std::vector<std::pair<double, std::string>>{
                                          {3.0, "nouvelle"}, {40.0, "ligne\nsuivante"}}));
        EXPECT_EQ(journal.read(), notes); // the new journal reads back the same
        EXPECT_EQ(read_file(source), bytes);
        fs::remove(source);
    }
}

TEST_F(JournalFiles, AnUnreadableJournalCanBeNeitherAddedToNorChanged) {
    const std::string bad = BOM + TITLE + "clip.mp4\r\n\r\n[00:00:01.000]\r\n  a\r\n";
    write_file(journal_file, bad);
    const Note note{1.0, "a", 0, {"a"}};
    const std::string reason = "Journal TXT illisible ou incompatible (bloc de note invalide).";
    EXPECT_EQ(content_error([&] { journal.save("x", 2.0); }), reason);
    EXPECT_EQ(content_error([&] { journal.save("x", 2.0, note); }), reason);
    EXPECT_EQ(content_error([&] { journal.remove(note); }), reason);
    EXPECT_EQ(read_file(journal_file), bad);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"clip-CORRECTION-A-FAIRE.txt"}));
}

TEST_F(JournalFiles, AnInvalidPositionIsRefusedUnderTheLockAndWritesNothing) {
    journal.save("a", 1.0);
    const std::string before = read_file(journal_file);
    for (const double bad : {-0.5, NaN, INF}) {
        EXPECT_EQ(content_error([&] { journal.save("x", bad); }), "position invalide");
    }
    EXPECT_EQ(read_file(journal_file), before);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"clip-CORRECTION-A-FAIRE.txt"}));
}

TEST_F(JournalFiles, PositionsUpToTwoToTheFiftyThreeMicrosecondsCanBeEditedAndDeleted) {
    // Written and read back as themselves: the conflict test finds them again.
    for (const double seconds : {4.3e9 + 0.123457, 8.6e9 + 0.000003, 9007199254.74099}) {
        SCOPED_TRACE(seconds);
        const Note saved = journal.save("loin", seconds).at(0);
        EXPECT_EQ(journal.read(), std::vector<Note>{saved});
        const Note edited = journal.save("plus loin", 0.0, saved).at(0);
        EXPECT_EQ(edited.seconds, saved.seconds);
        EXPECT_TRUE(journal.remove(edited).empty());
    }
    EXPECT_EQ(content_error([&] { journal.save("trop loin", 9007199254.740992); }),
              "position invalide");
    EXPECT_EQ(content_error([&] {
                  journal.parse_txt(TITLE + "clip.mp4\n\n[2501999:47:34.740992]\n    x\n");
              }),
              "Journal TXT illisible ou incompatible (position invalide).");
}

TEST_F(JournalFiles, AVideoNameThatTheHeaderCannotHoldIsRefusedBeforeAnythingIsWritten) {
    const std::string refused =
        "Le nom de ce fichier vidéo contient un saut de ligne : son journal "
        "ne peut pas être écrit. Renommez le fichier.";
    for (const char* name : {"deux\nlignes.mp4", "retour\r.mp4", "fin.mp4\r\n"}) {
        SCOPED_TRACE(name);
        OpenJournal named(dir / name);
        EXPECT_TRUE(named.read().empty());
        EXPECT_EQ(content_error([&] { named.save("note", 1.0); }), refused);
        EXPECT_EQ(content_error([&] { named.remove(Note{1.0, "note", 0, {"note"}}); }), refused);
        EXPECT_TRUE(names_in(dir.path()).empty());
    }
}

TEST_F(JournalFiles, AVideoNameThatIsNoTextFailsAsContentNeverOtherwise) {
    const std::string refused = "Le nom de ce fichier vidéo n’est pas un texte Unicode valide : "
                                "son journal ne peut être ni lu ni écrit. Renommez le fichier.";
#ifdef _WIN32
    // NTFS names are UTF-16 units: an unpaired surrogate is no text.
    const fs::path bad = dir.path() / std::wstring{L'a', wchar_t(0xD800), L'.', L'm', L'p', L'4'};
#else
    const fs::path bad = dir / "caf\xE9.mp4";
#endif
    OpenJournal named(bad);
    EXPECT_EQ(content_error([&] { named.read(); }), refused);
    EXPECT_EQ(content_error([&] { named.save("note", 1.0); }), refused);
    EXPECT_EQ(content_error([&] { named.remove(Note{1.0, "note", 0, {"note"}}); }), refused);
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST_F(JournalFiles, AConflictWithinTheProcessIsRefusedToo) {
    journal.save("a", 1.0);
    const Note stale{1.0, "a", 0, {"a"}};
    const Note edited = journal.save("a edited", 0.0, stale).at(0);
    const std::string conflict =
        "Cette note a changé ailleurs. Rouvrez le journal avec le bouton Notes, puis réessayez.";
    EXPECT_EQ(content_error([&] { journal.save("again", 0.0, stale); }), conflict);
    EXPECT_EQ(content_error([&] { journal.remove(stale); }), conflict);
    EXPECT_EQ(journal.read(), std::vector<Note>{edited});
}

TEST_F(JournalFiles, ATextThatIsNotUtf8IsRefusedBeforeAnythingIsWritten) {
    journal.save("a", 1.0);
    const std::string before = read_file(journal_file);
    EXPECT_THAT(content_error([&] { journal.save("caf\xE9", 2.0); }),
                StartsWith("Texte impossible à écrire en UTF-8 (octet 0xE9"));
    EXPECT_EQ(read_file(journal_file), before);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"clip-CORRECTION-A-FAIRE.txt"}));
}

TEST_F(JournalFiles, WhileTheLockIsHeldACommitIsBusyAndChangesNothing) {
    journal.save("a", 1.0);
    const std::string before = read_file(journal_file);
    {
        const platform::JournalLock held = journal_lock(journal.lock_path());
        try {
            journal.save("b", 2.0);
            ADD_FAILURE() << "saved under someone else's lock";
        } catch (const FileSystemError& error) {
            EXPECT_STREQ(error.what(), "Le journal est occupé. Réessayez dans un instant.");
#ifdef _WIN32
            EXPECT_EQ(error.code(),
                      std::error_code(32, std::system_category())); // sharing violation
#else
            EXPECT_EQ(error.code(), std::errc::resource_unavailable_try_again);
#endif
        }
        EXPECT_EQ(file_system_error([&] { journal.remove(journal.read().at(0)); }),
                  "Le journal est occupé. Réessayez dans un instant.");
    }
    EXPECT_EQ(read_file(journal_file), before);
    EXPECT_EQ(journal.save("b", 2.0).size(), 2u);
}

TEST_F(JournalFiles, ALockFileLeftBehindDoesNotBlockAndIsGoneAfter) {
    write_file(journal.lock_path(), "");
    EXPECT_EQ(journal.save("a", 1.0).size(), 1u);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"clip-CORRECTION-A-FAIRE.txt"}));
}

// A commit killed before its rename leaves its temporary file and, holding the lock, its
// lock file; after a power cut the process is new, or the disk kept the temporary file's
// name and not the lock file's. Whatever the case, the next commit cleans up.
TEST_F(JournalFiles, TemporaryFilesLeftOverGoWithTheNextCommit) {
    journal.save("a", 1.0);
    write_file(journal.temporary_path(), "à moitié écrit");
    write_file(journal.lock_path(), "");
    EXPECT_EQ(journal.save("b", 2.0).size(), 2u);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"clip-CORRECTION-A-FAIRE.txt"}));

    write_file(journal.temporary_path(), "à moitié écrit");
    OpenJournal after_restart(media);
    EXPECT_EQ(after_restart.save("c", 3.0).size(), 3u);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"clip-CORRECTION-A-FAIRE.txt"}));

    write_file(journal.temporary_path(), "à moitié écrit"); // no lock file this time
    EXPECT_EQ(journal.save("d", 4.0).size(), 4u);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"clip-CORRECTION-A-FAIRE.txt"}));
}

TEST_F(JournalFiles, ASymbolicLinkAtTheLockPathIsNeitherFollowedNorRemoved) {
    const fs::path target = dir / "elsewhere";
    fs::create_symlink(target, journal.lock_path());
    EXPECT_EQ(file_system_error([&] { journal.save("a", 1.0); }),
              "Impossible d’enregistrer le journal clip-CORRECTION-A-FAIRE.txt : « "
              "clip-CORRECTION-A-FAIRE.txt.lock »" +
                  NOT_A_FILE);
    EXPECT_TRUE(fs::is_symlink(journal.lock_path()));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(journal_file));
}

TEST_F(JournalFiles, AMissingFolderFailsAtTheLockAndLeavesNothing) {
    OpenJournal lost(dir / "absent" / "clip.mp4");
    EXPECT_EQ(file_system_error([&] { lost.save("a", 1.0); }),
              "Impossible d’enregistrer le journal clip-CORRECTION-A-FAIRE.txt : son dossier "
              "n’existe pas ou n’est plus accessible. Vérifiez que le disque ou le partage "
              "réseau est toujours connecté, puis réessayez.");
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST_F(JournalFiles, AClashOfTemporaryNamesFailsAndOverwritesNothing) {
    journal.save("a", 1.0);
    const std::string before = read_file(journal_file);
    const fs::path temporary = journal.temporary_path();
    write_file(temporary, "someone else's");
    EXPECT_EQ(file_system_error([&] {
                  journal.replace({{2.0, "b", 0, {"b"}}}, temporary);
              }),
              "Impossible d’enregistrer le journal clip-CORRECTION-A-FAIRE.txt : File exists.");
    EXPECT_EQ(read_file(temporary), "someone else's");
    EXPECT_EQ(read_file(journal_file), before);
}

TEST_F(JournalFiles, CommitAppendsReplacesOrRemoves) {
    const Note a{1.0, "a", 0, {"a"}};
    EXPECT_EQ(journal.commit(std::nullopt, Note{1.0, "a"}), std::vector<Note>{a});
    const Note b{1.0, "b", 0, {"b"}};
    EXPECT_EQ(journal.commit(a, Note{1.0, "b"}), std::vector<Note>{b});
    EXPECT_TRUE(journal.commit(b, std::nullopt).empty());
    EXPECT_EQ(read_file(journal_file), BOM + TITLE + "clip.mp4\r\n\r\n");
}

} // namespace
} // namespace ormel
