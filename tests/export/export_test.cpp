// The three text exports: their exact bytes for a small journal at 29.97 drop-frame
// and at 25 fps, what other programs read back from them, and the write beside the
// video that never touches the journal.

#include "export/export.h"
#include "export/export_csv.h"
#include "export/export_edl.h"
#include "export/export_srt.h"
#include "journal/errors.h"
#include "journal/timecode.h"
#include "tests/support/test_support.h"

#include <chrono>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace ormel {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;
using ::testing::HasSubstr;

const std::string BOM = "\xEF\xBB\xBF";
const std::string MULTI_LINE = "Titre « trop » long;\ncouleur \"saturée\"\nà revoir";

// A note at 0, two at one position, and a multi-line note with ";", quotes and
// accents; at 29.97 frame 30 starts at 1.001 s and frame 1800 at 60.06 s.
std::vector<Note> ntsc_notes() {
    return Journal::order_notes(
        {{0.0, "Début : logo absent"}, {1.001, "Premier"}, {60.06, MULTI_LINE}, {1.001, "Second"}});
}

std::vector<Note> pal_notes() {
    return Journal::order_notes(
        {{0.0, "Début : logo absent"}, {1.0, "Premier"}, {1.0, "Second"}, {61.5, MULTI_LINE}});
}

// An MXF at 29.97 that declares 01:00:00;00, 62 s long.
VideoFacts ntsc_video() {
    return {"quai_nord.mxf", 62.0, 30000.0 / 1001.0, true, "01:00:00;00"};
}

// A Matroska file at 25 fps that declares 10:00:00:00.
VideoFacts pal_video() {
    return {"quai_sud.mkv", 120.0, 25.0, false, "10:00:00:00"};
}

// --- CSV ---------------------------------------------------------------------

TEST(CsvExport, BytesAtDropFrameWithASourceTimecode) {
    EXPECT_EQ(csv_bytes(ntsc_video(), ntsc_notes()),
              BOM + "N°;Timecode;Timecode source;Temps écoulé;Note\r\n"
                    "1;\"00:00:00;00\";\"01:00:00;00\";00:00:00.000;Début : logo absent\r\n"
                    "2;\"00:00:01;00\";\"01:00:01;00\";00:00:01.001;Premier\r\n"
                    "3;\"00:00:01;00\";\"01:00:01;00\";00:00:01.001;Second\r\n"
                    "4;\"00:01:00;02\";\"01:01:00;02\";00:01:00.060;\"Titre « trop » long;\n"
                    "couleur \"\"saturée\"\"\nà revoir\"\r\n");
}

TEST(CsvExport, BytesAt25FpsWithAndWithoutASourceTimecode) {
    EXPECT_EQ(csv_bytes(pal_video(), pal_notes()),
              BOM + "N°;Timecode;Timecode source;Temps écoulé;Note\r\n"
                    "1;00:00:00:00;10:00:00:00;00:00:00.000;Début : logo absent\r\n"
                    "2;00:00:01:00;10:00:01:00;00:00:01.000;Premier\r\n"
                    "3;00:00:01:00;10:00:01:00;00:00:01.000;Second\r\n"
                    "4;00:01:01:12;10:01:01:12;00:01:01.500;\"Titre « trop » long;\n"
                    "couleur \"\"saturée\"\"\nà revoir\"\r\n");
    VideoFacts mp4 = pal_video();
    mp4.source_timecode.reset();
    EXPECT_EQ(csv_bytes(mp4, {Journal::order_notes({{61.5, "Fin"}})}),
              BOM + "N°;Timecode;Temps écoulé;Note\r\n"
                    "1;00:01:01:12;00:01:01.500;Fin\r\n");
}

TEST(CsvExport, NoRateAndAnUnreadableDeclarationLeaveTheirColumnsPlain) {
    VideoFacts video = {"a.mov", 0, std::nullopt, false, "01:00:00;00"};
    EXPECT_EQ(csv_bytes(video, Journal::order_notes({{12.34, "x"}})),
              BOM + "N°;Timecode;Temps écoulé;Note\r\n1;00:00:12:--;00:00:12.340;x\r\n");
    // Declarations the video's counting has no frame for give no source column.
    for (const VideoFacts& unreadable : {
             VideoFacts{"a.mov", 10, 25.0, false, "1 heure"},
             VideoFacts{"a.mov", 10, 25.0, false, "01:00:00:25"},
             VideoFacts{"a.mov", 10, 25.0, false, "01:60:00:00"},
             VideoFacts{"a.mxf", 10, 30000.0 / 1001.0, true, "01:01:00;00"}, // skipped in DF
         }) {
        EXPECT_EQ(csv_bytes(unreadable, {}), BOM + "N°;Timecode;Temps écoulé;Note\r\n")
            << *unreadable.source_timecode;
        EXPECT_EQ(source_timecode_at(unreadable, 1.0), std::nullopt);
    }
    // A non-drop declaration at 29.97 counts non-drop, its frames included.
    const VideoFacts ndf = {"a.mxf", 700, 30000.0 / 1001.0, false, "00:59:00:00"};
    EXPECT_EQ(source_timecode_at(ndf, 60.06), "01:00:00:00");
}

TEST(CsvExport, ANoteThatASpreadsheetWouldRunAsAFormulaStaysText) {
    const std::vector<Note> notes = Journal::order_notes({{1.0, "=HYPERLINK(\"http://x\";\"y\")"},
                                                          {2.0, "+33 6 12"},
                                                          {3.0, "-3 dB trop fort"},
                                                          {4.0, "@SOMME(A1)"},
                                                          {5.0, "\tCMD"},
                                                          {6.0, "Logo = trop tôt"}});
    EXPECT_EQ(
        csv_bytes(pal_video(), notes),
        BOM +
            "N°;Timecode;Timecode source;Temps écoulé;Note\r\n"
            "1;00:00:01:00;10:00:01:00;00:00:01.000;\"'=HYPERLINK(\"\"http://x\"\";\"\"y\"\")\"\r\n"
            "2;00:00:02:00;10:00:02:00;00:00:02.000;'+33 6 12\r\n"
            "3;00:00:03:00;10:00:03:00;00:00:03.000;'-3 dB trop fort\r\n"
            "4;00:00:04:00;10:00:04:00;00:00:04.000;'@SOMME(A1)\r\n"
            "5;00:00:05:00;10:00:05:00;00:00:05.000;'\tCMD\r\n"
            "6;00:00:06:00;10:00:06:00;00:00:06.000;Logo = trop tôt\r\n");
}

// Python's csv module, as a spreadsheet would, gives the fields back exactly.
TEST(CsvExport, PythonsCsvModuleReadsTheFieldsBack) {
    TempDir folder;
    const fs::path file = folder / "notes.csv";
    std::vector<Note> notes = ntsc_notes();
    notes = Journal::order_notes({{0.0, "Début : logo absent"},
                                  {1.001, "Premier"},
                                  {1.001, "Second"},
                                  {60.06, MULTI_LINE},
                                  {61.0, "\"Tout\" entre guillemets"},
                                  {61.5, "  espaces autour  "}});
    write_file(file, csv_bytes(ntsc_video(), notes));
    const std::string script = "import csv, json, sys\n"
                               "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
                               "    rows = list(csv.reader(f, delimiter=';', strict=True))\n"
                               "print(json.dumps(rows, ensure_ascii=True))\n";
    const test::CommandResult result = test::run_command({"python3", "-c", script, file.string()});
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output,
              "[[\"N\\u00b0\", \"Timecode\", \"Timecode source\", \"Temps \\u00e9coul\\u00e9\", "
              "\"Note\"], "
              "[\"1\", \"00:00:00;00\", \"01:00:00;00\", \"00:00:00.000\", \"D\\u00e9but : logo "
              "absent\"], "
              "[\"2\", \"00:00:01;00\", \"01:00:01;00\", \"00:00:01.001\", \"Premier\"], "
              "[\"3\", \"00:00:01;00\", \"01:00:01;00\", \"00:00:01.001\", \"Second\"], "
              "[\"4\", \"00:01:00;02\", \"01:01:00;02\", \"00:01:00.060\", \"Titre \\u00ab trop "
              "\\u00bb long;\\ncouleur \\\"satur\\u00e9e\\\"\\n\\u00e0 revoir\"], "
              "[\"5\", \"00:01:01;00\", \"01:01:01;00\", \"00:01:01.000\", \"\\\"Tout\\\" entre "
              "guillemets\"], "
              "[\"6\", \"00:01:01;15\", \"01:01:01;15\", \"00:01:01.500\", \"  espaces autour  "
              "\"]]\n");
}

// --- EDL ---------------------------------------------------------------------

TEST(EdlExport, BytesAtDropFrameFromTheSourceTimecode) {
    EXPECT_EQ(edl_bytes(ntsc_video(), ntsc_notes()),
              "TITLE: quai_nord.mxf\r\n"
              "FCM: DROP FRAME\r\n"
              "\r\n"
              "001  AX       V     C        01:00:00;00 01:00:00;01 01:00:00;00 01:00:00;01\r\n"
              "* FROM CLIP NAME: quai_nord.mxf\r\n"
              "* LOC: 01:00:00;00 YELLOW  Début : logo absent\r\n"
              "002  AX       V     C        01:00:01;00 01:00:01;01 01:00:01;00 01:00:01;01\r\n"
              "* FROM CLIP NAME: quai_nord.mxf\r\n"
              "* LOC: 01:00:01;00 YELLOW  Premier\r\n"
              "003  AX       V     C        01:00:01;00 01:00:01;01 01:00:01;00 01:00:01;01\r\n"
              "* FROM CLIP NAME: quai_nord.mxf\r\n"
              "* LOC: 01:00:01;00 YELLOW  Second\r\n"
              "004  AX       V     C        01:01:00;02 01:01:00;03 01:01:00;02 01:01:00;03\r\n"
              "* FROM CLIP NAME: quai_nord.mxf\r\n"
              "* LOC: 01:01:00;02 YELLOW  Titre « trop » long;\r\n"
              "* couleur \"saturée\"\r\n"
              "* à revoir\r\n");
}

TEST(EdlExport, BytesAt25FpsAndFromTheElapsedTimecodeWithoutADeclaration) {
    VideoFacts video = pal_video();
    video.source_timecode.reset();
    EXPECT_EQ(edl_bytes(video, pal_notes()),
              "TITLE: quai_sud.mkv\r\n"
              "FCM: NON-DROP FRAME\r\n"
              "\r\n"
              "001  AX       V     C        00:00:00:00 00:00:00:01 00:00:00:00 00:00:00:01\r\n"
              "* FROM CLIP NAME: quai_sud.mkv\r\n"
              "* LOC: 00:00:00:00 YELLOW  Début : logo absent\r\n"
              "002  AX       V     C        00:00:01:00 00:00:01:01 00:00:01:00 00:00:01:01\r\n"
              "* FROM CLIP NAME: quai_sud.mkv\r\n"
              "* LOC: 00:00:01:00 YELLOW  Premier\r\n"
              "003  AX       V     C        00:00:01:00 00:00:01:01 00:00:01:00 00:00:01:01\r\n"
              "* FROM CLIP NAME: quai_sud.mkv\r\n"
              "* LOC: 00:00:01:00 YELLOW  Second\r\n"
              "004  AX       V     C        00:01:01:12 00:01:01:13 00:01:01:12 00:01:01:13\r\n"
              "* FROM CLIP NAME: quai_sud.mkv\r\n"
              "* LOC: 00:01:01:12 YELLOW  Titre « trop » long;\r\n"
              "* couleur \"saturée\"\r\n"
              "* à revoir\r\n");
}

// A reader of CMX3600 written from the format's description, strict where the
// format is: the title first, then the FCM line, then events numbered from 001 in
// fixed columns, each followed by its comment lines; every line ends in CR LF and
// holds at most 80 bytes. It gives the markers: their timecode and their text, the
// comment lines after the marker joined with line breaks.
struct Marker {
    std::string timecode;
    std::string text;
    friend bool operator==(const Marker&, const Marker&) = default;
};

void PrintTo(const Marker& marker, std::ostream* out) {
    *out << marker.timecode << " \"" << marker.text << "\"";
}

std::vector<Marker> read_cmx3600(const std::string& bytes, bool drop_frame) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "a line without CR LF at byte " << start;
            return {};
        }
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    const std::string sep = drop_frame ? ";" : ":";
    const std::string tc = "(\\d\\d:\\d\\d:\\d\\d" + sep + "\\d\\d)";
    const std::regex event("^(\\d{3})  ([A-Z0-9 ]{8}) (V    ) (C   ) {4} " + tc + " " + tc + " " +
                           tc + " " + tc + "$");
    const std::regex marker("^\\* LOC: " + tc +
                            " (RED|GREEN|BLUE|CYAN|MAGENTA|YELLOW|BLACK|WHITE) *(.*)$");
    std::vector<Marker> markers;
    EXPECT_GE(lines.size(), 2u);
    EXPECT_TRUE(lines.size() >= 2 && lines[0].rfind("TITLE: ", 0) == 0) << lines[0];
    EXPECT_EQ(lines.size() >= 2 ? lines[1] : "",
              drop_frame ? "FCM: DROP FRAME" : "FCM: NON-DROP FRAME");
    int expected_event = 0;
    bool in_event = false;
    std::string event_in;
    for (std::size_t i = 2; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        EXPECT_LE(line.size(), 80u) << line;
        std::smatch match;
        if (line.empty()) {
            continue;
        }
        if (std::regex_match(line, match, event)) {
            EXPECT_EQ(std::stoi(match[1]), ++expected_event) << line;
            EXPECT_EQ(match[5], match[7]) << "the record starts where the source does";
            EXPECT_EQ(match[6], match[8]);
            // One frame long.
            const std::optional<double> rate = drop_frame ? 30000.0 / 1001.0 : 25.0;
            EXPECT_EQ(frame_of_timecode(match[6].str(), rate, drop_frame),
                      frame_of_timecode(match[5].str(), rate, drop_frame) + 1)
                << line;
            event_in = match[5];
            in_event = true;
        } else if (line.rfind("* ", 0) == 0 && in_event) {
            if (std::regex_match(line, match, marker)) {
                EXPECT_EQ(match[1], event_in) << "a marker at its event";
                markers.push_back({match[1], match[3]});
            } else if (line.rfind("* FROM CLIP NAME: ", 0) != 0) {
                EXPECT_FALSE(markers.empty()) << "a comment before the marker: " << line;
                if (!markers.empty()) {
                    markers.back().text += "\n" + line.substr(2);
                }
            }
        } else {
            ADD_FAILURE() << "not a CMX3600 line: " << line;
        }
    }
    return markers;
}

TEST(EdlExport, AStrictReaderFindsEveryNoteAsAMarker) {
    const std::string long_text =
        "Le plan d’ensemble du quai est trop sombre : remonter les basses lumières de deux "
        "diaphragmes sans brûler le ciel, puis vérifier la continuité avec le plan suivant, "
        "qui a été étalonné à part.\nAnticonstitutionnellementanticonstitutionnellement"
        "anticonstitutionnellement";
    const std::vector<Note> notes = Journal::order_notes(
        {{0.0, "Début"}, {60.026633, "À la minute"}, {60.06, MULTI_LINE}, {70.0, long_text}});
    const std::string bytes = edl_bytes(ntsc_video(), notes);
    const std::vector<Marker> markers = read_cmx3600(bytes, true);
    ASSERT_EQ(markers.size(), 4u) << bytes;
    EXPECT_EQ(markers[0], (Marker{"01:00:00;00", "Début"}));
    EXPECT_EQ(markers[1], (Marker{"01:00:59;29", "À la minute"}));
    EXPECT_EQ(markers[2], (Marker{"01:01:00;02", MULTI_LINE}));
    EXPECT_EQ(markers[3].timecode, "01:01:09;29");
    // Wrapped at spaces, a word longer than a line cut where it must be: the same
    // words in the same order.
    std::string words = markers[3].text;
    std::string expected = long_text;
    for (std::string* text : {&words, &expected}) {
        text->erase(std::remove_if(text->begin(), text->end(),
                                   [](char c) { return c == ' ' || c == '\n'; }),
                    text->end());
    }
    EXPECT_EQ(words, expected);
    // 183 bytes on the marker's line (53 bytes after its prefix) and 78 on each
    // comment line, then the second line of the note.
    EXPECT_EQ(std::count(markers[3].text.begin(), markers[3].text.end(), '\n'), 3);
    // The out point of the last frame of a minute is the first frame of the next.
    EXPECT_THAT(bytes, HasSubstr("01:00:59;29 01:01:00;02"));
}

TEST(EdlExport, RefusesWhatTheFormatCannotHold) {
    VideoFacts video = ntsc_video();
    video.fps.reset();
    try {
        edl_bytes(video, ntsc_notes());
        ADD_FAILURE() << "an EDL without a rate";
    } catch (const ContentError& error) {
        EXPECT_STREQ(error.what(),
                     "Une EDL compte les images : la cadence de cette vidéo est inconnue.");
    }
    std::vector<Note> many;
    for (int i = 0; i < 1000; ++i) {
        many.push_back({i * 0.04, "n"});
    }
    EXPECT_NO_THROW(
        edl_bytes(pal_video(), Journal::order_notes({many.begin(), many.begin() + 999})));
    try {
        edl_bytes(pal_video(), Journal::order_notes(many));
        ADD_FAILURE() << "1000 events";
    } catch (const ContentError& error) {
        EXPECT_STREQ(error.what(),
                     "Une EDL CMX3600 compte au plus 999 évènements ; ce journal a 1000 notes.");
    }
}

TEST(EdlExport, LongNamesAndControlCharactersStayWithinALine) {
    VideoFacts video = pal_video();
    video.name = std::string(100, 'e') + "\xC3\xA9.mkv"; // 100 × e, then é
    const std::string bytes =
        edl_bytes(video, Journal::order_notes({{0.0, "tab\there " + std::string(200, 'x')}}));
    const std::vector<Marker> markers = read_cmx3600(bytes, false);
    ASSERT_EQ(markers.size(), 1u);
    // The tab is a space, and the word too long for the marker's line begins the next.
    EXPECT_EQ(markers[0].text.substr(0, 9), "tab here\n");
}

// --- SubRip ------------------------------------------------------------------

TEST(SrtExport, BytesAtDropFrame) {
    // Notes at one position make one subtitle; each lasts four seconds at most,
    // until the next note, and never past the end of the video (62 s).
    EXPECT_EQ(srt_bytes(ntsc_video(), ntsc_notes()),
              BOM + "1\r\n00:00:00,000 --> 00:00:01,001\r\nDébut : logo absent\r\n\r\n"
                    "2\r\n00:00:01,001 --> 00:00:05,005\r\nPremier\r\nSecond\r\n\r\n"
                    "3\r\n00:01:00,060 --> 00:01:02,000\r\n"
                    "Titre « trop » long;\r\ncouleur \"saturée\"\r\nà revoir\r\n\r\n");
}

TEST(SrtExport, BytesAt25Fps) {
    EXPECT_EQ(srt_bytes(pal_video(), pal_notes()),
              BOM + "1\r\n00:00:00,000 --> 00:00:01,000\r\nDébut : logo absent\r\n\r\n"
                    "2\r\n00:00:01,000 --> 00:00:05,000\r\nPremier\r\nSecond\r\n\r\n"
                    "3\r\n00:01:01,480 --> 00:01:05,480\r\n"
                    "Titre « trop » long;\r\ncouleur \"saturée\"\r\nà revoir\r\n\r\n");
}

TEST(SrtExport, CuesBeginAndEndOnTheFramesThatTheLabelsName) {
    struct Case {
        double fps;
        double seconds; // between two frame starts
        const char* cue;
    };
    const Case cases[] = {
        // Frame 329 (10.977633… s), shown until frame 449 (14.981633… s).
        {30000.0 / 1001.0, 11.0, "00:00:10,977 --> 00:00:14,981"},
        // Frame 35 (1.459791… s) to frame 131 (5.463791… s).
        {24000.0 / 1001.0, 1.5, "00:00:01,459 --> 00:00:05,463"},
        // Frame 1258 (20.987633… s) to frame 1498 (24.991633… s).
        {60000.0 / 1001.0, 21.0, "00:00:20,987 --> 00:00:24,991"},
        // Frame 355 (14.2 s) to frame 455 (18.2 s).
        {25, 14.23, "00:00:14,200 --> 00:00:18,200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fps);
        const VideoFacts video = {"a.mkv", 120.0, c.fps, false, std::nullopt};
        EXPECT_EQ(srt_bytes(video, Journal::order_notes({{c.seconds, "x"}})),
                  BOM + "1\r\n" + c.cue + "\r\nx\r\n\r\n");
    }
    // Two notes in one frame (329) make one subtitle; the next frame's note ends it.
    const VideoFacts ntsc = {"a.mxf", 120.0, 30000.0 / 1001.0, true, std::nullopt};
    EXPECT_EQ(srt_bytes(ntsc, Journal::order_notes({{11.0, "a"}, {10.99, "b"}, {11.02, "c"}})),
              BOM + "1\r\n00:00:10,977 --> 00:00:11,011\r\nb\r\na\r\n\r\n"
                    "2\r\n00:00:11,011 --> 00:00:15,015\r\nc\r\n\r\n");
    // Without a rate, the notes' own milliseconds.
    const VideoFacts no_rate = {"a.mkv", 120.0, std::nullopt, false, std::nullopt};
    EXPECT_EQ(srt_bytes(no_rate, Journal::order_notes({{11.0, "x"}})),
              BOM + "1\r\n00:00:11,000 --> 00:00:15,000\r\nx\r\n\r\n");
}

TEST(SrtExport, EmptyLinesDoNotEndASubtitleAndHoursDoNotWrap) {
    VideoFacts video = pal_video();
    video.duration = 0; // unknown: four seconds
    EXPECT_EQ(
        srt_bytes(video, Journal::order_notes({{360000.0004, "a\n\n  \nb"}, {360000.0002, "c"}})),
        BOM + "1\r\n100:00:00,000 --> 100:00:04,000\r\nc\r\na\r\nb\r\n\r\n");
    EXPECT_EQ(srt_bytes(video, {}), BOM);
}

// --- Writing -------------------------------------------------------------------

TEST(ExportFile, NamesFormatsAndTheDefaultPathBesideTheJournal) {
    EXPECT_EQ(export_format_named("CSV"), ExportFormat::Csv);
    EXPECT_EQ(export_format_named("edl"), ExportFormat::Edl);
    EXPECT_EQ(export_format_named("Srt"), ExportFormat::Srt);
    EXPECT_EQ(export_format_named("pdf"), ExportFormat::Pdf);
    EXPECT_EQ(export_format_named("xls"), std::nullopt);
    EXPECT_EQ(export_format_named(""), std::nullopt);
    const Journal journal("/videos/quai.nord.mov");
    EXPECT_EQ(default_export_path(journal, ExportFormat::Edl),
              fs::path("/videos/quai.nord-CORRECTION-A-FAIRE.edl"));
}

TEST(ExportFile, LabelsOfTheRateAndTheDuration) {
    EXPECT_EQ(rate_label(30000.0 / 1001.0, true), "29,97 i/s · DF");
    EXPECT_EQ(rate_label(24000.0 / 1001.0, false), "23,976 i/s · NDF");
    EXPECT_EQ(rate_label(25.0, false), "25 i/s · NDF");
    EXPECT_EQ(rate_label(12.5, false), "12,5 i/s · NDF");
    EXPECT_EQ(rate_label(std::nullopt, true), "Cadence inconnue");
    EXPECT_EQ(total_duration_label(0), "--:--:--");
    EXPECT_EQ(total_duration_label(0.5), "00:00:00.500");
    EXPECT_EQ(total_duration_label(32.4), "00:00:32");
    EXPECT_EQ(total_duration_label(16.5), "00:00:17");
}

TEST(ExportFile, WritesAtomicallyAndNeverOverTheVideoOrItsJournal) {
    TempDir folder;
    const fs::path video = folder / "quai.mov";
    write_file(video, "video");
    const Journal journal(video);
    const std::string journal_text = "journal";
    write_file(journal.path(), journal_text);

    const fs::path target = default_export_path(journal, ExportFormat::Csv);
    write_export(journal, target, "a;b\r\n");
    EXPECT_EQ(read_file(target), "a;b\r\n");
    write_export(journal, target, "c\r\n");
    EXPECT_EQ(read_file(target), "c\r\n");

    for (const fs::path& kept :
         {video, journal.path(), fs::path(folder / "QUAI-correction-a-faire.TXT"),
          fs::path(folder / "quai.txt"), fs::path(folder / "quai.log"), journal.lock_path(),
          fs::path(folder / "." / "quai.mov")}) {
        try {
            write_export(journal, kept, "x");
            ADD_FAILURE() << kept;
        } catch (const ContentError& error) {
            EXPECT_THAT(error.what(), HasSubstr("Choisissez un autre nom.")) << kept;
        }
    }
    EXPECT_EQ(read_file(video), "video");
    EXPECT_EQ(read_file(journal.path()), journal_text);
    // Nothing left beside them: the export file and the two the test wrote.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 3);

    try {
        write_export(journal, folder / "absent" / "notes.csv", "x");
        ADD_FAILURE() << "a folder that does not exist";
    } catch (const FileSystemError& error) {
        EXPECT_STREQ(error.what(), "Impossible d’enregistrer le fichier notes.csv : son dossier "
                                   "n’existe pas ou n’est plus accessible. Vérifiez que le "
                                   "disque ou le partage réseau est toujours connecté, puis "
                                   "réessayez.");
    }
}

// A temporary file that an export killed or failing left behind goes with the next export
// into that folder; one that another export may still be writing stays.
TEST(ExportFile, TemporaryFilesLeftByEarlierExportsAreSwept) {
    TempDir folder;
    const Journal journal(folder / "quai.mov");
    const std::string hex(32, 'a');
    const fs::path stale_csv = folder / (".quai-CORRECTION-A-FAIRE.csv." + hex + ".tmp");
    const fs::path stale_pdf = folder / (".rapport.pdf." + hex + ".tmp");
    const fs::path fresh = folder / (".autre.srt." + hex + ".tmp");
    const fs::path not_ours = folder / (".quai-CORRECTION-A-FAIRE.txt." + hex + ".tmp");
    for (const fs::path& file : {stale_csv, stale_pdf, fresh, not_ours}) {
        write_file(file, "à moitié");
    }
    for (const fs::path& file : {stale_csv, stale_pdf, not_ours}) {
        fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(2));
    }
    write_export(journal, default_export_path(journal, ExportFormat::Edl), "x");
    EXPECT_FALSE(fs::exists(stale_csv));
    EXPECT_FALSE(fs::exists(stale_pdf));
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_TRUE(fs::exists(not_ours)); // the journal's own: only its commits sweep them
}

} // namespace
} // namespace ormel
