// The journal on Windows, between two processes: another reviewer (journal_tool.exe)
// holding the lock or changing a note, in folders and names with accents.

#include "journal/errors.h"
#include "journal/journal.h"
#include "platform/system_error.h"
#include "tests/windows/windows_support.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ormel {
namespace {

namespace fs = std::filesystem;
using platform::utf8_path;
using wintest::Child;
using wintest::entries;
using wintest::read_bytes;
using wintest::write_bytes;

const std::string BOM = "\xEF\xBB\xBF";
const std::string BUSY = "Le journal est occupé. Réessayez dans un instant.";
const std::string CONFLICT =
    "Cette note a changé ailleurs. Rouvrez le journal avec le bouton Notes, puis réessayez.";

fs::path journal_tool() {
    return wintest::tool_path().parent_path() / "journal_tool.exe";
}

// What the other reviewer said on its output, and its exit status.
struct Said {
    std::string output;
    std::uint32_t status;
};

Said elsewhere(const std::vector<std::string>& arguments) {
    Child child(journal_tool(), arguments);
    std::string output = child.read_rest();
    const std::uint32_t status = child.wait();
    return {std::move(output), status};
}

class JournalWindows : public ::testing::Test {
protected:
    wintest::TempDir dir; // its name has accents
    // A reviewer's clip: accents, spaces and a typographic apostrophe.
    fs::path media = dir / "Réunion d’équipe été.mov";
    fs::path journal_file = dir / "Réunion d’équipe été-CORRECTION-A-FAIRE.txt";
    Journal journal{media};

    static std::string header() {
        return BOM + "ORMEL Vidéo Notes — Réunion d’équipe été.mov\r\n\r\n";
    }
};

TEST_F(JournalWindows, TheJournalIsNamedAfterTheClipAndWrittenInTheCurrentFormExactly) {
    EXPECT_EQ(journal.path(), journal_file);
    journal.save("Logo trop tôt.\nÀ revoir — « titre ».", 12.5);
    EXPECT_EQ(read_bytes(journal_file), header() + "[00:00:12.500]\r\n"
                                                   "    Logo trop tôt.\r\n"
                                                   "    À revoir — « titre ».\r\n"
                                                   "\r\n");
    EXPECT_THAT(entries(dir.path()),
                ::testing::ElementsAre(L"Réunion d’équipe été-CORRECTION-A-FAIRE.txt"));
}

TEST_F(JournalWindows, WhileAnotherProcessHoldsTheLockASaveIsBusyInFrenchAndChangesNothing) {
    journal.save("a", 1.0);
    const std::string before = read_bytes(journal_file);
    {
        Child holder(journal_tool(), {"hold", utf8_path(media)});
        ASSERT_EQ(holder.read_line(), "held");
        try {
            journal.save("b", 2.0);
            ADD_FAILURE() << "saved under another process's lock";
        } catch (const FileSystemError& error) {
            EXPECT_EQ(error.what(), BUSY);
        }
        EXPECT_EQ(read_bytes(journal_file), before);
        // The other way round: this process's lock makes the other one busy.
        holder.close_input();
        EXPECT_EQ(holder.wait(), 0u);
    }
    EXPECT_EQ(journal.save("b", 2.0).size(), 2u);
    {
        const platform::JournalLock held = journal_lock(journal.lock_path());
        const Said said = elsewhere({"save", utf8_path(media), "3", "c"});
        EXPECT_EQ(said.status, 1u);
        EXPECT_THAT(said.output, ::testing::HasSubstr(BUSY));
    }
    EXPECT_EQ(journal.read().size(), 2u);
}

TEST_F(JournalWindows, ANoteChangedByAnotherProcessIsAConflictAndTheirChangeStays) {
    journal.save("premier jet", 1.0);
    const Note stale = journal.read().at(0);
    const Said edited = elsewhere({"edit", utf8_path(media), "0", "version de l’autre"});
    ASSERT_EQ(edited.status, 0u) << edited.output;
    try {
        journal.save("ma version", 0.0, stale);
        ADD_FAILURE() << "a stale note was replaced";
    } catch (const ContentError& error) {
        EXPECT_EQ(error.what(), CONFLICT);
    }
    const std::vector<Note> notes = journal.read();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].text, "version de l’autre");
    // Adding is never a conflict: both reviewers' notes are kept.
    const Said added = elsewhere({"save", utf8_path(media), "4", "note de l’autre"});
    ASSERT_EQ(added.status, 0u) << added.output;
    EXPECT_EQ(journal.save("ma note", 2.0).size(), 3u);
}

TEST_F(JournalWindows, TheEarlierAndLegacyFormsAreReadAndTheFirstSaveWritesTheCurrentOne) {
    const fs::path earlier = dir / "Réunion d’équipe été.txt";
    const fs::path legacy = dir / "Réunion d’équipe été.log";
    write_bytes(legacy, R"({"version": 1, "media": "RÉUNION D’ÉQUIPE ÉTÉ.MOV", "notes": [)"
                        R"({"seconds": 40, "text": "ancienne"}]})");
    ASSERT_EQ(journal.read().size(), 1u);
    EXPECT_EQ(journal.read().at(0).text, "ancienne");
    write_bytes(earlier, "ORMEL Vidéo Notes — Journal 1\nVidéo : Réunion d’équipe été.mov\n\n"
                         "ancienne forme\n    plus récente\n@ 5 | a | b | c | d\n\n");
    ASSERT_EQ(journal.read().size(), 1u);
    EXPECT_EQ(journal.read().at(0).text, "plus récente");
    journal.save("nouvelle", 7.0);
    EXPECT_EQ(read_bytes(journal_file), header() + "[00:00:05.000]\r\n"
                                                   "    plus récente\r\n"
                                                   "\r\n"
                                                   "[00:00:07.000]\r\n"
                                                   "    nouvelle\r\n"
                                                   "\r\n");
}

} // namespace
} // namespace ormel
