// What may lie at the journal's names beside a video, and what a save must make of it:
// older journals saved in another encoding or damaged, a temporary file left whole by a
// rename that a power cut tore, special files and links, names at the length limit, and
// temporary files that a failed commit could not remove.

#include "journal/errors.h"
#include "journal/journal.h"
#include "tests/support/test_support.h"

#include <filesystem>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ormel {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Plain = std::vector<std::pair<double, std::string>>;

const std::string BOM = "\xEF\xBB\xBF";
const std::string TITLE(Journal::TITLE);
const std::string EARLIER_TITLE(Journal::LEGACY_HEADER);

Plain plain(const std::vector<Note>& notes) {
    Plain out;
    for (const Note& note : notes) {
        out.emplace_back(note.seconds, note.text);
    }
    return out;
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

template <typename Error> std::string message_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& error) {
        return error.what();
    }
    return "no such error";
}

// UTF-8 text as UTF-16 bytes, little- or big-endian, with or without a byte order mark.
std::string utf16(const std::string& text, bool big_endian, bool mark) {
    std::u16string units;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        char32_t c = byte;
        std::size_t length = 1;
        if (byte >= 0xF0) {
            c = byte & 0x07;
            length = 4;
        } else if (byte >= 0xE0) {
            c = byte & 0x0F;
            length = 3;
        } else if (byte >= 0xC0) {
            c = byte & 0x1F;
            length = 2;
        }
        for (std::size_t k = 1; k < length; ++k) {
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        i += length;
        if (c >= 0x10000) {
            units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(c));
        }
    }
    if (mark) {
        units.insert(units.begin(), u'\xFEFF');
    }
    std::string bytes;
    for (const char16_t unit : units) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += big_endian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

class JournalNames : public ::testing::Test {
protected:
    TempDir dir;
    fs::path media = dir / "clip.mp4";
    fs::path earlier_file = dir / "clip.txt";
    fs::path legacy_file = dir / "clip.log";
    Journal journal{media};

    // The temporary file of a commit, under the name that the commit gives it.
    fs::path temporary_named(const std::string& hex) const {
        return dir / ("." + journal.path().filename().string() + "." + hex + ".tmp");
    }
};

// --- Older journals: decoded, or refused with a reason, never taken for empty ----------

const std::string LEGACY = R"({"version": 1, "media": "clip.mp4", "notes": [)"
                           R"({"seconds": 40, "text": "ancienne — à garder"}]})";
const std::string EARLIER = EARLIER_TITLE + "clip.mp4\r\n\r\n"
                                            "ignorée\r\n"
                                            "    première — à garder\r\n"
                                            "@ 12.5 | a | b | c | d\r\n\r\n";

struct OlderCase {
    const char* name;
    bool earlier; // the "Journal 1" file, else the legacy one
    std::string bytes;
    Plain notes;        // when it reads
    std::string reason; // when it is refused: the start of the message
};

void PrintTo(const OlderCase& c, std::ostream* out) {
    *out << c.name;
}

class OlderJournal : public JournalNames, public ::testing::WithParamInterface<OlderCase> {};

TEST_P(OlderJournal, IsReadOrRefusedNeverTakenForEmpty) {
    const OlderCase& c = GetParam();
    const fs::path file = c.earlier ? earlier_file : legacy_file;
    write_file(file, c.bytes);
    if (c.reason.empty()) {
        EXPECT_EQ(plain(journal.read()), c.notes);
        return;
    }
    EXPECT_THAT(message_of<ContentError>([&] { journal.read(); }), StartsWith(c.reason));
    // The first save fails with it too, and writes nothing that would shadow the file.
    EXPECT_THAT(message_of<ContentError>([&] { journal.save("nouvelle", 1.0); }),
                StartsWith(c.reason));
    EXPECT_FALSE(fs::exists(journal.path()));
    EXPECT_EQ(read_file(file), c.bytes);
}

const std::string LEGACY_REFUSED = "Ancien journal illisible ou incompatible (";
const std::string TXT_REFUSED = "Journal TXT illisible ou incompatible (";
const Plain LEGACY_NOTES = {{40.0, "ancienne — à garder"}};
const Plain EARLIER_NOTES = {{12.5, "première — à garder"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, OlderJournal,
    ::testing::Values(
        OlderCase{"legacy_utf16le_with_bom", false, utf16(LEGACY, false, true), LEGACY_NOTES, ""},
        OlderCase{"legacy_utf16le", false, utf16(LEGACY, false, false), LEGACY_NOTES, ""},
        OlderCase{"legacy_utf16be_with_bom", false, utf16(LEGACY, true, true), LEGACY_NOTES, ""},
        OlderCase{"legacy_utf16be", false, utf16(LEGACY, true, false), LEGACY_NOTES, ""},
        OlderCase{
            "legacy_truncated", false, LEGACY.substr(0, LEGACY.size() - 9), {}, LEGACY_REFUSED},
        OlderCase{"legacy_truncated_utf16",
                  false,
                  utf16(LEGACY.substr(0, 60), false, true),
                  {},
                  LEGACY_REFUSED},
        OlderCase{"legacy_trailing_comma",
                  false,
                  R"({"version": 1, "media": "clip.mp4", "notes": [)"
                  R"({"seconds": 40, "text": "a"},]})",
                  {},
                  LEGACY_REFUSED},
        OlderCase{"legacy_stray_byte_after_the_object", false, LEGACY + "x", {}, LEGACY_REFUSED},
        OlderCase{"legacy_bare_minus",
                  false,
                  R"({"version": 1, "media": "clip.mp4", "notes": [)"
                  R"({"seconds": -, "text": "a"}]})",
                  {},
                  LEGACY_REFUSED},
        OlderCase{"legacy_media_first_truncated",
                  false,
                  R"({ "media" : "clip.mp4", "version": 1, "notes": [{"seconds": 4)",
                  {},
                  LEGACY_REFUSED},
        OlderCase{"earlier_utf16le_with_bom", true, utf16(EARLIER, false, true), EARLIER_NOTES, ""},
        OlderCase{"earlier_utf16le", true, utf16(EARLIER, false, false), EARLIER_NOTES, ""},
        OlderCase{"earlier_utf16be_with_bom", true, utf16(EARLIER, true, true), EARLIER_NOTES, ""},
        // Plainly something else: still ignored.
        OlderCase{"an_encoders_log",
                  false,
                  "frame=  100 fps= 25 q=28.0 size=     256kB time=00:00:04.00\n",
                  {},
                  ""},
        OlderCase{"another_json_object", false, R"({"streams": [], "format": {}})", {}, ""},
        OlderCase{"another_version",
                  false,
                  R"({"version": 2, "media": "clip.mp4", "notes": [{"seconds": 4)",
                  {},
                  ""},
        OlderCase{"a_text_without_the_header_in_utf16",
                  true,
                  utf16("Liste de courses\r\n\r\npain\r\n", false, true),
                  {},
                  ""}));

// --- A rename torn by a power cut --------------------------------------------------------

// On FAT or exFAT a power cut may leave the journal's name gone and the new journal under
// the temporary file's own name: its notes are read, and the next save puts it in place.
TEST_F(JournalNames, AWholeTemporaryFileStandsInForAMissingJournal) {
    journal.save("premier", 1.0);
    journal.save("second", 2.0);
    const std::string whole = read_file(journal.path());
    const fs::path torn = temporary_named(std::string(32, 'a'));
    fs::rename(journal.path(), torn);
    // An older one, and one cut short: neither is the newest whole journal.
    write_file(temporary_named(std::string(32, 'b')), whole.substr(0, whole.size() - 11));
    const fs::path older = temporary_named(std::string(32, 'c'));
    write_file(older, BOM + TITLE + "clip.mp4\r\n\r\n");
    fs::last_write_time(older, fs::last_write_time(torn) - std::chrono::hours(1));

    const Plain two = {{1.0, "premier"}, {2.0, "second"}};
    EXPECT_EQ(plain(journal.read()), two);
    EXPECT_FALSE(fs::exists(journal.path())); // reading never writes
    Journal later(media);
    const Plain three = {{1.0, "premier"}, {2.0, "second"}, {3.0, "troisième"}};
    EXPECT_EQ(plain(later.save("troisième", 3.0)), three);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"clip-CORRECTION-A-FAIRE.txt"}));
    EXPECT_EQ(plain(later.read()), three);
}

TEST_F(JournalNames, ATemporaryFileOfAnotherVideoOrCutShortIsNotRecovered) {
    write_file(temporary_named(std::string(32, 'd')),
               BOM + TITLE + "autre.mp4\r\n\r\n[00:00:01.000]\r\n    autre\r\n\r\n");
    write_file(temporary_named(std::string(32, 'e')),
               BOM + TITLE + "clip.mp4\r\n\r\n[00:00:01.000]\r\n    coup");
    EXPECT_TRUE(journal.read().empty());
    EXPECT_EQ(plain(journal.save("neuve", 5.0)), (Plain{{5.0, "neuve"}}));
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"clip-CORRECTION-A-FAIRE.txt"}));
}

// --- Special files: never a wait, never a read without bound ---------------------------

TEST_F(JournalNames, AFifoADeviceOrAHugeFileIsRefusedAtOnce) {
    const auto refused = [&](const fs::path& at) {
        SCOPED_TRACE(at.filename().string());
        const std::string message = message_of<FileSystemError>([&] { journal.read(); });
        EXPECT_THAT(message, HasSubstr(at.filename().string()));
        EXPECT_THAT(message_of<FileSystemError>([&] { journal.save("bloquée", 1.0); }),
                    HasSubstr(at.filename().string()));
        EXPECT_FALSE(fs::exists(journal.lock_path())); // released: nobody else is blocked
    };
    ASSERT_EQ(mkfifo(journal.path().c_str(), 0644), 0);
    refused(journal.path());
    fs::remove(journal.path());

    fs::create_symlink("/dev/zero", journal.path());
    refused(journal.path());
    fs::remove(journal.path());

    ASSERT_EQ(mkfifo(legacy_file.c_str(), 0644), 0);
    refused(legacy_file);
    fs::remove(legacy_file);

    // Sparse: nothing is written, and nothing must be read either.
    write_file(journal.path(), BOM + TITLE + "clip.mp4\r\n\r\n");
    fs::resize_file(journal.path(), std::uintmax_t{1} << 30);
    refused(journal.path());
}

// --- Long names -------------------------------------------------------------------------

// 23 bytes of "-CORRECTION-A-FAIRE.txt" after the stem: a journal name of at most 255
// bytes, and with it the lock and the temporary file, whatever their names.
TEST_F(JournalNames, EveryVideoWhoseJournalNameCanExistCanBeSaved) {
    for (const std::size_t stem : {194u, 195u, 210u, 227u, 228u, 232u}) {
        SCOPED_TRACE(stem);
        TempDir folder;
        // Accented: two bytes a character, as on the reviewers' disks.
        std::string name(stem % 2, 'x');
        while (name.size() < stem) {
            name += "é";
        }
        Journal longer(folder / (name + ".mov"));
        ASSERT_EQ(longer.path().filename().string().size(), stem + 23);
        EXPECT_EQ(plain(longer.save("note", 1.0)), (Plain{{1.0, "note"}}));
        EXPECT_EQ(plain(longer.save("autre", 2.0)), (Plain{{1.0, "note"}, {2.0, "autre"}}));
        EXPECT_EQ(names_in(folder.path()),
                  (std::set<std::string>{longer.path().filename().string()}));
    }
}

TEST_F(JournalNames, AVideoWhoseJournalNameCannotExistIsRefusedBeforeAnythingIsWritten) {
    Journal too_long(dir / (std::string(233, 'x') + ".mov"));
    EXPECT_TRUE(too_long.read().empty());
    EXPECT_THAT(message_of<ContentError>([&] { too_long.save("note", 1.0); }),
                HasSubstr("trop long"));
    EXPECT_TRUE(names_in(dir.path()).empty());
}

// --- A journal that is a symbolic link -------------------------------------------------

// Replacing the link would leave the file it names behind for good: the save is refused
// with the reason, and the link and its target stay as they were.
TEST_F(JournalNames, AJournalThatIsASymbolicLinkIsReadButNeverReplaced) {
    TempDir elsewhere;
    Journal shared(elsewhere / "clip.mp4");
    shared.save("partagée", 1.0);
    const std::string bytes = read_file(shared.path());
    fs::create_symlink(shared.path(), journal.path());

    EXPECT_EQ(plain(journal.read()), (Plain{{1.0, "partagée"}}));
    const std::string message = message_of<FileSystemError>([&] { journal.save("ici", 2.0); });
    EXPECT_THAT(message, HasSubstr("lien symbolique"));
    EXPECT_THAT(message, HasSubstr(journal.path().filename().string()));
    EXPECT_TRUE(fs::is_symlink(journal.path()));
    EXPECT_EQ(read_file(shared.path()), bytes);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{journal.path().filename().string()}));
}

} // namespace
} // namespace ormel
