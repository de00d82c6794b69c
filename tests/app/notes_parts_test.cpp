// The notes panel and the note editor on their own, without a window or a
// player, over a real journal in a temporary folder: what each part reads and
// writes, and what it tells through its signals.

#include "app/note_editor.h"
#include "app/notes_panel.h"
#include "journal/timecode.h"
#include "tests/app/notes_support.h"
#include "tests/app/window_access.h"
#include "tests/support/test_support.h"

#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace ormel::test {
namespace {

// A position as "s=<seconds>", so that the lines show what the panel was given.
QString seconds_label(double seconds) {
    return QStringLiteral("s=") + QString::number(seconds);
}

// A position as the clock of a 25 fps video names it.
QString at_25(double seconds) {
    return QString::fromStdString(timecode(seconds, 25.0, false));
}

QString utf8(const std::string& text) {
    return QString::fromStdString(text);
}

class Parts : public ::testing::Test {
protected:
    Parts() : journal(folder / "clip.mxf") {
        write_file(folder / "clip.mxf", "");
        panel.set_timecode(seconds_label);
        panel.bind(&journal);
        panel.set_state(true, false);
        editor.bind(&journal);
        QObject::connect(&panel, &NotesPanel::status_message,
                         [this](const QString& text) { statuses << text; });
        QObject::connect(&editor, &NoteEditor::status_message,
                         [this](const QString& text) { statuses << text; });
        QObject::connect(&editor, &NoteEditor::warning,
                         [this](const QString& title, const QString&) { warnings << title; });
        QObject::connect(&editor, &NoteEditor::notes_read,
                         [this](const std::vector<Note>& notes,
                                const std::optional<std::pair<double, int>>& select) {
                             panel.show_notes(notes, select);
                         });
    }

    // The count above the list.
    QString count_text() const { return WindowAccess::count_label(panel)->text(); }

    std::filesystem::path journal_path() const { return folder / "clip-CORRECTION-A-FAIRE.txt"; }
    // The same journal as another reviewer sees it.
    Journal other() const { return Journal(folder / "clip.mxf"); }

    TempDir folder;
    Journal journal;
    NotesPanel panel;
    NoteEditor editor;
    QStringList statuses;
    QStringList warnings;
};

TEST_F(Parts, TheCountLabel) {
    const char* const counts[] = {"Aucune note", "1 note", "2 notes", "3 notes"};
    std::vector<Note> notes;
    for (const char* count : counts) {
        panel.show_notes(Journal::order_notes(notes));
        EXPECT_EQ(count_text(), QString::fromUtf8(count));
        EXPECT_EQ(panel.count(), static_cast<int>(notes.size()));
        notes.emplace_back(notes.size() * 10.0, "note");
    }
    notes.resize(12, Note(5, "encore"));
    panel.show_notes(Journal::order_notes(notes));
    EXPECT_EQ(count_text(), QStringLiteral("12 notes"));
}

TEST_F(Parts, EachLineIsTheTimecodeAndTheTextOnOneLine) {
    panel.set_timecode(at_25);
    const std::string x79(79, 'x');
    std::string e85;
    for (int i = 0; i < 85; ++i) {
        e85 += "é";
    }
    struct Case {
        std::string text;
        std::string line;
    };
    const Case cases[] = {
        {"Le logo\ndéborde à droite", "Le logo déborde à droite"},
        {"  a\t\tb\n\n c\u00a0\u00a0d\u3000e\u2028f\r\n ", "a b c d e f"},
        {std::string(80, 'y'), std::string(80, 'y')},
        {std::string(81, 'y'), std::string(80, 'y')},
        // 80 code points, however many bytes or UTF-16 units they take.
        {x79 + "😀😀", x79 + "😀"},
        {e85, e85.substr(0, 160)},
        // White space counts once it is collapsed.
        {"a" + std::string(200, ' ') + std::string(80, 'b'), "a " + std::string(78, 'b')},
    };
    std::vector<Note> notes;
    double seconds = 62.5;
    for (const Case& c : cases) {
        notes.emplace_back(seconds, c.text);
        seconds += 1;
    }
    panel.show_notes(Journal::order_notes(notes));
    ASSERT_EQ(panel.count(), static_cast<int>(std::size(cases)));
    EXPECT_EQ(panel.line(0), QStringLiteral("00:01:02:12   Le logo déborde à droite"));
    for (int row = 0; row < panel.count(); ++row) {
        SCOPED_TRACE(row);
        const QString text = panel.line(row);
        EXPECT_EQ(text.mid(14), utf8(cases[row].line));
        EXPECT_EQ(text.left(14), at_25(62.5 + row) + QStringLiteral("   "));
        if (row != 1) {
            // The preview box shows the whole text, line breaks included.
            panel.set_current_row(row);
            EXPECT_EQ(panel.preview()->toPlainText(), utf8(cases[row].text));
        }
    }
}

TEST_F(Parts, ThePanelListsTheJournalWithTheGivenTimecodes) {
    other().save("Le titre\narrive tôt", 10);
    other().save("B", 2.5);
    QSignalSpy reloaded(&panel, &NotesPanel::reloaded);
    QSignalSpy shown(&panel, &NotesPanel::notes_shown);
    panel.reload();
    EXPECT_EQ(reloaded.count(), 1);
    ASSERT_EQ(shown.count(), 1);
    ASSERT_EQ(panel.count(), 2);
    EXPECT_EQ(panel.line(0), QStringLiteral("s=2.5   B"));
    EXPECT_EQ(panel.line(1), QStringLiteral("s=10   Le titre arrive tôt"));
    EXPECT_EQ(panel.current_row(), -1);
    EXPECT_FALSE(panel.current_note().has_value());
}

TEST_F(Parts, TheActionsFollowTheSelectionAndTheState) {
    other().save("A", 1);
    other().save("B", 2);
    panel.reload();
    panel.set_current_row(1);
    EXPECT_EQ(panel.preview()->toPlainText(), QStringLiteral("B"));
    EXPECT_EQ(panel.current_note()->text, "B");
    EXPECT_TRUE(panel.list()->isEnabled());

    // A note being written, then no video ready: nothing may be done.
    const struct {
        bool ready;
        bool editing;
        bool free;
    } cases[] = {{true, true, false}, {false, false, false}, {true, false, true}};
    for (const auto& c : cases) {
        panel.set_state(c.ready, c.editing);
        EXPECT_EQ(panel.list()->isEnabled(), c.free);
        for (QPushButton* action : panel.findChildren<QPushButton*>()) {
            EXPECT_EQ(action->isEnabled(), c.free) << action->text().toStdString();
        }
    }

    // A jump asks for the note's position; none while not free.
    QSignalSpy jumps(&panel, &NotesPanel::jump_requested);
    panel.jump_to_row(0);
    ASSERT_EQ(jumps.count(), 1);
    EXPECT_EQ(jumps.at(0).at(0).toDouble(), 1.0);
    EXPECT_EQ(panel.current_row(), 0);
    panel.set_state(true, true);
    panel.jump_to_row(1);
    EXPECT_EQ(jumps.count(), 1);
}

TEST_F(Parts, AnUnreadableJournalEmptiesTheListAndSaysWhy) {
    other().save("A", 1);
    panel.reload();
    ASSERT_EQ(panel.count(), 1);
    write_file(journal_path(),
               "ORMEL Vidéo Notes — clip.mxf\r\n\r\n[00:00:01.000]\r\nsans retrait\r\n");
    QSignalSpy reloaded(&panel, &NotesPanel::reloaded);
    panel.reload();
    EXPECT_EQ(panel.count(), 0);
    EXPECT_EQ(reloaded.count(), 0);
    ASSERT_EQ(statuses.size(), 1);
    EXPECT_FALSE(statuses[0].isEmpty());

    // Followed on disk: readable again, the list and the usual line come back.
    std::filesystem::remove(journal_path());
    other().save("B", 2);
    panel.follow_journal();
    EXPECT_EQ(reloaded.count(), 1);
    EXPECT_EQ(panel.count(), 1);
}

TEST_F(Parts, AChangeOnDiskWaitsForTheEditorToClose) {
    panel.reload();
    panel.set_state(true, true);
    other().save("ailleurs", 4);
    panel.follow_journal();
    EXPECT_EQ(panel.count(), 0) << "not read while a note is written";
    panel.set_state(true, false);
    QSignalSpy shown(&panel, &NotesPanel::notes_shown);
    panel.editor_closed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() > 0; }));
    EXPECT_EQ(panel.count(), 1);
}

TEST_F(Parts, TheEditorSavesIntoTheJournalAndCloses) {
    QSignalSpy closed(&editor, &NoteEditor::closed);
    editor.open(12.5, QStringLiteral("00:00:12:12"), QStringLiteral("L"), std::nullopt);
    ASSERT_TRUE(editor.editing());
    EXPECT_FALSE(editor.isHidden());
    EXPECT_EQ(editor.text(), QStringLiteral("L"));
    editor.input()->insertPlainText(QStringLiteral("ogo\nflou"));
    ASSERT_TRUE(editor.save());
    EXPECT_FALSE(editor.editing());
    EXPECT_TRUE(editor.isHidden());
    EXPECT_EQ(closed.count(), 1);
    const std::vector<Note> notes = other().read();
    ASSERT_EQ(notes.size(), 1U);
    EXPECT_EQ(notes[0].text, "Logo\nflou");
    EXPECT_EQ(notes[0].seconds, 12.5);
    EXPECT_EQ(panel.count(), 1) << "the fresh list goes to the panel";
    EXPECT_EQ(statuses,
              QStringList{QStringLiteral("Note enregistrée · clip-CORRECTION-A-FAIRE.txt")});
}

TEST_F(Parts, ABlankNewNoteClosesUnsavedOnlyWhereAllowed) {
    editor.open(3, QStringLiteral("t"), QStringLiteral(" "), std::nullopt);
    EXPECT_FALSE(editor.save(false));
    EXPECT_EQ(warnings, QStringList{QStringLiteral("Note conservée dans la zone de saisie")});
    EXPECT_TRUE(editor.editing());
    EXPECT_TRUE(editor.save(true));
    EXPECT_FALSE(editor.editing());
    EXPECT_FALSE(std::filesystem::exists(journal_path()));
}

TEST_F(Parts, AnUnchangedNoteIsSettledWithoutAQuestion) {
    other().save("A", 1);
    const Note original = other().read().front();
    editor.open(1, QStringLiteral("t"), {}, original);
    EXPECT_EQ(editor.input()->textCursor().selectedText(), QStringLiteral("A"));
    BoxAnswers answers;
    EXPECT_TRUE(editor.confirm());
    EXPECT_TRUE(answers.seen.empty());
    EXPECT_FALSE(editor.editing());
}

TEST_F(Parts, ANoteChangedElsewhereBecomesANewNoteAtItsPosition) {
    other().save("A", 1);
    const Note original = other().read().front();
    editor.open(1, QStringLiteral("t"), {}, original);
    editor.input()->setPlainText(QStringLiteral("A corrigé"));
    Journal elsewhere = other();
    elsewhere.save("A ailleurs", 1, original);

    EXPECT_FALSE(editor.save());
    EXPECT_EQ(warnings, QStringList{QStringLiteral("Note conservée dans la zone de saisie")});
    ASSERT_TRUE(editor.draft().has_value());
    EXPECT_FALSE(editor.draft()->original.has_value());
    EXPECT_TRUE(editor.draft()->after_conflict);
    EXPECT_EQ(panel.count(), 1) << "the list read again";
    EXPECT_EQ(panel.current_note(), std::nullopt);
    EXPECT_EQ(panel.line(0), QStringLiteral("s=1   A ailleurs"));

    statuses.clear();
    ASSERT_TRUE(editor.save());
    EXPECT_EQ(statuses, QStringList{QStringLiteral(
                            "Note ajoutée au même repère · clip-CORRECTION-A-FAIRE.txt")});
    const std::vector<Note> notes = other().read();
    ASSERT_EQ(notes.size(), 2U);
    EXPECT_EQ(notes[0].text, "A ailleurs");
    EXPECT_EQ(notes[1].text, "A corrigé");
}

} // namespace
} // namespace ormel::test
