// The notes panel on a shown window over the fake libmpv, with real journal
// files: the list within its width, the selection across reloads and
// deletions, jumps, failures, the status line, and a second reviewer changing
// the journal from another process. Its lines and count are tested on the
// panel alone (notes_parts_test.cpp).

#include "tests/app/notes_support.h"

#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QTextDocument>
#include <gmock/gmock.h>
#include <optional>

namespace ormel::test {
namespace {

using Sent = std::vector<std::string>;
const QString DELETE_FAILED = QStringLiteral("Suppression impossible");
const QString REMOVE = QStringLiteral("Supprimer");
const QString CANCEL = QStringLiteral("Annuler");
const QString TAIL =
    QStringLiteral("   ·   Tapez pour annoter   ·   Espace pour lire ou mettre en pause");
const std::string TOOL = ORMEL_JOURNAL_TOOL;

QString utf8(const std::string& text) {
    return QString::fromStdString(text);
}

class Panel : public NotesWindow {
protected:
    // A ready video of 125.4 s at 25 fps, paused, with the panel shown.
    Panel() {
        open_ready();
        fake.clear_log();
    }

    // Shows the panel, or hides it and shows it again: the journal is read again.
    void show_panel() {
        if (ui.notes_button()->isChecked()) {
            ui.notes_button()->click();
        }
        ui.notes_button()->click();
        ASSERT_TRUE(ui.sidebar()->isVisible());
    }
    void reload() { show_panel(); }

    // Three notes, A at 10 s, B at 20 s and C at 30 s, shown in the panel.
    void three_notes() {
        Journal journal = other();
        journal.save("A", 10);
        journal.save("B", 20);
        journal.save("C", 30);
        show_panel();
        ASSERT_EQ(ui.notes().count(), 3);
    }

    // "premier" and "second" at 10 s, "loin" at 50 s, shown in the panel.
    void two_at_ten() {
        Journal journal = other();
        journal.save("premier", 10);
        journal.save("second", 10);
        journal.save("loin", 50);
        show_panel();
    }

    // A journal of two notes afresh, "Logo trop tôt." at 12.5 s and "Son coupé."
    // at 40 s, in the panel, the first open in the editor.
    void start_rewriting_logo() {
        std::filesystem::remove(journal_path());
        ui.notes().show_notes({});
        Journal journal = other();
        journal.save("Logo trop tôt.", 12.5);
        journal.save("Son coupé.", 40);
        show_panel();
        ui.notes().set_current_row(0);
        ui.notes().edit_note();
    }

    // Another reviewer's change, by the journal tool in another process: a
    // command and its arguments after the video's name; none for no change.
    void meanwhile(const std::vector<std::string>& change) const {
        if (change.empty()) {
            return;
        }
        std::vector<std::string> command = {TOOL, change[0], media_path().string()};
        command.insert(command.end(), change.begin() + 1, change.end());
        ASSERT_EQ(run_command(command).status, 0);
    }

    // Deletes the selected note, answering the box with `answer`.
    std::vector<SeenBox> delete_selected(BoxAnswers::Answer answer = REMOVE) {
        BoxAnswers answers({std::move(answer)});
        ui.delete_button()->click();
        return answers.seen;
    }

    // What the panel shows, to compare before and after.
    struct Shown {
        QStringList lines;
        int row;
        QString preview;
        QString count;
        bool actions;
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    Shown shown() const {
        return {list_lines(), ui.notes().current_row(), ui.notes().preview()->toPlainText(),
                ui.note_count()->text(), ui.delete_button()->isEnabled()};
    }

    // The status line as it reads on the screen.
    QString shown_status() const {
        QTextDocument document;
        document.setHtml(ui.status()->text());
        return ui.status()->textFormat() == Qt::RichText ? document.toPlainText()
                                                         : ui.status()->text();
    }

    // A click on "Annuler" at the end of the status line.
    void click_undo_link() {
        QLabel* status = ui.status();
        const QFontMetrics metrics(status->font());
        const QString before = shown_status().chopped(QStringLiteral("Annuler").size());
        const int x = status->contentsRect().left() + metrics.horizontalAdvance(before) +
                      metrics.horizontalAdvance(QStringLiteral("Annuler")) / 2;
        QTest::mouseClick(status, Qt::LeftButton, Qt::NoModifier,
                          QPoint(x, status->contentsRect().center().y()));
    }

    static std::vector<std::string> texts(const std::vector<Note>& notes) {
        std::vector<std::string> result;
        for (const Note& note : notes) {
            result.push_back(note.text);
        }
        return result;
    }

    void expect_nothing_selected() {
        EXPECT_EQ(ui.notes().current_row(), -1);
        EXPECT_EQ(ui.notes().preview()->toPlainText(), QString());
        EXPECT_FALSE(ui.edit_button()->isEnabled());
        EXPECT_FALSE(ui.delete_button()->isEnabled());
    }
};

// --- The list ------------------------------------------------------------------------

TEST_F(Panel, ALongLineEndsInAnEllipsisWithinTheList) {
    show_panel();
    std::vector<Note> notes;
    for (int i = 0; i < 40; ++i) {
        notes.emplace_back(3.0 * i, "Le bandeau du titre arrive une image trop tôt ; le décaler "
                                    "d’une image et vérifier le fondu de sortie.");
    }
    ui.notes().show_notes(Journal::order_notes(notes));
    QTest::qWait(20);
    QListView* list = ui.notes().list();
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(list->verticalScrollBar()->isVisible()) << "forty rows do not fit";
    EXPECT_EQ(list->textElideMode(), Qt::ElideRight);
    for (int row = 0; row < ui.notes().count(); ++row) {
        const QRect rect = ui.row_rect(row);
        EXPECT_LE(rect.right(), list->viewport()->rect().right()) << row;
    }
    // The items keep their whole line; the preview shows the whole note.
    EXPECT_EQ(ui.notes().line(0).size(), 14 + 80);
    ui.notes().set_current_row(0);
    EXPECT_EQ(ui.notes().preview()->toPlainText(), QString::fromStdString(notes[0].text));
}

TEST_F(Panel, SelectingPreviewsAndEnablesTheActions) {
    three_notes();
    expect_nothing_selected();
    EXPECT_EQ(ui.notes().preview()->placeholderText(),
              QStringLiteral("Sélectionnez une note pour la lire."));
    ui.notes().set_current_row(1);
    EXPECT_EQ(ui.notes().preview()->toPlainText(), QStringLiteral("B"));
    EXPECT_TRUE(ui.edit_button()->isEnabled());
    EXPECT_TRUE(ui.delete_button()->isEnabled());
    // Only while ready and not editing.
    ui.start_note();
    EXPECT_FALSE(ui.edit_button()->isEnabled());
    EXPECT_FALSE(ui.delete_button()->isEnabled());
    ui.editor()->close_draft();
    EXPECT_TRUE(ui.delete_button()->isEnabled());
    EXPECT_EQ(sent(), Sent{"set pause yes"});
}

TEST_F(Panel, AReloadKeepsTheSelectionByKey) {
    three_notes();
    ui.notes().set_current_row(1); // B at 20 s
    // Another reviewer adds a note before it: B is found again by its key.
    ASSERT_EQ(run_command({TOOL, "save", media_path().string(), "5", "avant"}).status, 0);
    reload();
    ASSERT_EQ(ui.notes().count(), 4);
    EXPECT_EQ(ui.notes().current_row(), 2);
    EXPECT_EQ(ui.notes().preview()->toPlainText(), QStringLiteral("B"));

    // Another reviewer deletes B: nothing is selected any more.
    ASSERT_EQ(run_command({TOOL, "remove", media_path().string(), "2"}).status, 0);
    reload();
    EXPECT_EQ(list_lines().size(), 3);
    expect_nothing_selected();
}

TEST_F(Panel, TheJournalIsReadWhenThePanelIsShownUnlessANoteIsOpen) {
    show_panel();
    EXPECT_EQ(ui.note_count()->text(), QStringLiteral("Aucune note"));
    other().save("ailleurs", 10);
    // Hidden, then shown while a note is written: the list stays as it was.
    ui.notes_button()->click();
    ui.start_note();
    ui.notes_button()->click();
    EXPECT_TRUE(ui.sidebar()->isVisible());
    EXPECT_EQ(ui.notes().count(), 0);
    ui.editor()->close_draft();
    // Hiding reads nothing; showing reads again.
    ui.notes_button()->click();
    EXPECT_FALSE(ui.sidebar()->isVisible());
    EXPECT_EQ(ui.notes().count(), 0);
    ui.notes_button()->click();
    EXPECT_EQ(ui.note_count()->text(), QStringLiteral("1 note"));
}

TEST_F(Panel, AnUnreadableJournalIsShownInTheStatusLineOnly) {
    three_notes();
    ui.notes().set_current_row(0);
    const std::string garbage =
        "ORMEL Vidéo Notes — clip.mxf\r\n\r\n[00:00:01.000]\r\nsans retrait\r\n";
    write_file(journal_path(), garbage);
    BoxAnswers answers;
    reload();
    EXPECT_TRUE(answers.seen.empty());
    EXPECT_EQ(ui.notes().count(), 0);
    EXPECT_EQ(ui.note_count()->text(), QStringLiteral("Aucune note"));
    expect_nothing_selected();
    QString message;
    try {
        other().read();
    } catch (const std::exception& error) {
        message = QString::fromUtf8(error.what());
    }
    ASSERT_FALSE(message.isEmpty());
    EXPECT_EQ(ui.status()->text(), message);
    EXPECT_EQ(read_file(journal_path()), garbage);
}

TEST_F(Panel, TheStatusLineNamesTheRate) {
    struct Case {
        std::optional<double> fps;
        bool drop_frame;
        const char* begins;
    };
    const Case cases[] = {
        {30000.0 / 1001, true, "29,97 i/s · DF"},
        {30000.0 / 1001, false, "29,97 i/s · NDF"},
        {25, false, "25 i/s · NDF"},
        {24000.0 / 1001, false, "23,976 i/s · NDF"},
        {60000.0 / 1001, true, "59,94 i/s · DF"},
        {12.5, false, "12,5 i/s · NDF"},
        {50, true, "50 i/s · DF"},
        {23.9996, false, "24 i/s · NDF"}, // three decimals, rounded: 24.000
        {119.8802, false, "119,88 i/s · NDF"},
        {0, false, "Cadence inconnue"},
        {std::nullopt, true, "Cadence inconnue"},
        {std::nullopt, false, "Cadence inconnue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.begins);
        ui.fps() = c.fps;
        ui.drop_frame() = c.drop_frame;
        ui.notes().reload();
        EXPECT_EQ(ui.status()->text(), QString::fromUtf8(c.begins) + TAIL);
    }
}

TEST_F(Panel, AReadyVideoShowsItsRateInTheStatusLine) {
    // Through the poll: 25 frames per second, no declared timecode.
    EXPECT_EQ(ui.status()->text(), QStringLiteral("25 i/s · NDF") + TAIL);
}

// --- Jumping and editing ---------------------------------------------------------------

TEST_F(Panel, ClickingANotePausesAndSeeksThere) {
    three_notes();
    const QPoint centre = ui.row_rect(1).center();
    fake.clear_log();
    QTest::mouseClick(ui.notes().list()->viewport(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(ui.notes().current_row(), 1);
    EXPECT_EQ(ui.notes().preview()->toPlainText(), QStringLiteral("B"));
    EXPECT_EQ(sent(), (Sent{"set pause yes", "command seek 20.000000000 absolute+exact"}));

    // A refused pause: a warning and no seek.
    fake.script("refuse set:pause");
    fake.clear_log();
    BoxAnswers answers;
    ui.jump_to_note(2);
    ASSERT_EQ(answers.seen.size(), 1U);
    EXPECT_EQ(answers.seen[0].title, QStringLiteral("Commande de lecture impossible"));
    EXPECT_EQ(fake.log("mpv_command"), std::vector<std::string>{});

    // Nothing while a note is written.
    fake.script("allow set:pause");
    ui.start_note();
    fake.clear_log();
    ui.jump_to_note(0);
    EXPECT_EQ(sent(), Sent{});
}

TEST_F(Panel, EditNeedsASelection) {
    three_notes();
    ui.notes().edit_note();
    EXPECT_FALSE(ui.draft().has_value());
    EXPECT_EQ(sent(), Sent{});
    ui.notes().set_current_row(2);
    ui.edit_button()->click();
    ASSERT_TRUE(ui.draft().has_value());
    EXPECT_EQ(ui.draft()->original->text, "C");
}

// --- Deleting ---------------------------------------------------------------------------

TEST_F(Panel, TheDeletionBoxDefaultsToCancel) {
    three_notes();
    ui.notes().set_current_row(1);
    const Shown before = shown();
    const std::string bytes = journal_bytes_on_disk();
    const auto key = [](Qt::Key k, const char* text) {
        return std::function<void(QWidget*)>([k, text](QWidget* box) {
            type(box->focusWidget() != nullptr ? box->focusWidget() : box, k, Qt::NoModifier,
                 QString::fromLatin1(text));
        });
    };
    const BoxAnswers::Answer refusals[] = {CANCEL, key(Qt::Key_Return, "\r"),
                                           key(Qt::Key_Escape, "\x1b")};
    for (const BoxAnswers::Answer& refusal : refusals) {
        const std::vector<SeenBox> seen = delete_selected(refusal);
        ASSERT_EQ(seen.size(), 1U);
        EXPECT_EQ(shown(), before);
        EXPECT_EQ(journal_bytes_on_disk(), bytes);
    }
    const SeenBox box = delete_selected(CANCEL).at(0);
    EXPECT_EQ(box.title, QStringLiteral("Supprimer la note"));
    EXPECT_EQ(box.text, QStringLiteral("Supprimer la note au repère 00:00:20:00 du journal ?"));
    EXPECT_EQ(box.icon, QMessageBox::Question);
    EXPECT_TRUE(box.parent_is_main_window);
    EXPECT_THAT(box.buttons,
                ::testing::UnorderedElementsAre(std::pair{REMOVE, QMessageBox::DestructiveRole},
                                                std::pair{CANCEL, QMessageBox::RejectRole}));
    EXPECT_EQ(box.default_button, CANCEL);
    EXPECT_EQ(box.escape_button, CANCEL);
}

TEST_F(Panel, AfterADeletionTheSelectionGoesByRow) {
    struct Case {
        int row;
        std::vector<std::string> left;
        int selected;
    };
    const Case cases[] = {
        {1, {"A", "C"}, 1}, // B: C takes its row
        {2, {"A", "B"}, 1}, // the last: the new last
        {0, {"B", "C"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        std::filesystem::remove(journal_path());
        ui.notes().show_notes({});
        three_notes();
        ui.notes().set_current_row(c.row);
        ASSERT_EQ(delete_selected().size(), 1U);
        std::vector<std::string> left;
        for (const Note& note : other().read()) {
            left.push_back(note.text);
        }
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(ui.notes().count(), 2);
        EXPECT_EQ(ui.notes().current_row(), c.selected);
        EXPECT_EQ(ui.notes().preview()->toPlainText(), utf8(c.left[c.selected]));
        EXPECT_TRUE(ui.delete_button()->isEnabled());
        EXPECT_EQ(ui.note_count()->text(), QStringLiteral("2 notes"));
        EXPECT_EQ(shown_status(), QStringLiteral("Note supprimée · Annuler"));
    }
}

// --- Taking a change back -----------------------------------------------------------

TEST_F(Panel, UndoBringsADeletedNoteBackThroughACommit) {
    // Between the deletion and the undo another reviewer may change the journal:
    // then the note comes back as a new note at its position, and nothing of
    // theirs moves.
    struct Case {
        const char* name;
        std::vector<std::string> meanwhile; // the journal tool's arguments after the file
        bool by_link;                       // "Annuler" clicked, else Ctrl+Z
        std::vector<std::string> after;
        int selected;
    };
    const Case cases[] = {
        {"unchanged, Ctrl+Z", {}, false, {"premier", "second", "loin"}, 0},
        {"unchanged, the link", {}, true, {"premier", "second", "loin"}, 0},
        {"a note added elsewhere",
         {"save", "30", "ailleurs"},
         false,
         {"second", "premier", "ailleurs", "loin"},
         1},
        {"the note beside it rewritten",
         {"edit", "0", "second revu"},
         true,
         {"second revu", "premier", "loin"},
         1},
        {"the note beside it deleted", {"remove", "0"}, false, {"premier", "loin"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(journal_path());
        two_at_ten();
        ui.notes().set_current_row(0);
        ASSERT_EQ(delete_selected().size(), 1U);
        ASSERT_EQ(other().read().size(), 2U);
        EXPECT_EQ(shown_status(), QStringLiteral("Note supprimée · Annuler"));
        ASSERT_NO_FATAL_FAILURE(meanwhile(c.meanwhile));
        if (c.by_link) {
            click_undo_link();
        } else {
            type(ui.notes().list(), Qt::Key_Z, Qt::ControlModifier);
        }
        EXPECT_EQ(texts(other().read()), c.after);
        EXPECT_EQ(list_lines().size(), static_cast<qsizetype>(c.after.size()));
        EXPECT_EQ(ui.notes().current_row(), c.selected);
        EXPECT_EQ(ui.notes().preview()->toPlainText(), QStringLiteral("premier"));
        EXPECT_EQ(ui.status()->text(),
                  QStringLiteral("Note rétablie · clip-CORRECTION-A-FAIRE.txt"));

        // Once taken back there is nothing left to take back.
        type(ui.notes().list(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(texts(other().read()), c.after);
        EXPECT_EQ(ui.status()->text(), QStringLiteral("Rien à annuler."));
    }
}

TEST_F(Panel, UndoTakesAnEditBackWhileNobodyChangedTheNote) {
    struct Case {
        const char* name;
        std::vector<std::string> meanwhile;
        std::vector<std::string> after;
        bool refused;
    };
    const Case cases[] = {
        {"unchanged", {}, {"A", "B", "C"}, false},
        {"a note added elsewhere", {"save", "5", "avant"}, {"avant", "A", "B", "C"}, false},
        {"the note rewritten by another",
         {"edit", "1", "B d’ailleurs"},
         {"A", "B d’ailleurs", "C"},
         true},
        {"the note deleted by another", {"remove", "1"}, {"A", "C"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(journal_path());
        three_notes();
        ui.notes().set_current_row(1);
        ui.notes().edit_note();
        ASSERT_TRUE(ui.draft().has_value());
        type(ui.editor()->input(), Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        ASSERT_TRUE(ui.editor()->save());
        ASSERT_EQ(texts(other().read()), (std::vector<std::string>{"A", "x", "C"}));
        ASSERT_NO_FATAL_FAILURE(meanwhile(c.meanwhile));
        BoxAnswers answers;
        type(ui.notes().list(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(texts(other().read()), c.after);
        EXPECT_EQ(list_lines().size(), static_cast<qsizetype>(c.after.size()));
        if (c.refused) {
            ASSERT_EQ(answers.seen.size(), 1U);
            EXPECT_EQ(answers.seen[0].title, QStringLiteral("Annulation impossible"));
            EXPECT_EQ(answers.seen[0].text,
                      QStringLiteral("Cette note a été changée ailleurs depuis votre "
                                     "modification : elle reste telle que le journal la donne. "
                                     "Relisez-la dans la liste, puis modifiez-la si besoin."));
            // Refused once, it is not offered again.
            type(ui.notes().list(), Qt::Key_Z, Qt::ControlModifier);
            EXPECT_EQ(answers.seen.size(), 1U);
            EXPECT_EQ(texts(other().read()), c.after);
        } else {
            EXPECT_TRUE(answers.seen.empty());
            EXPECT_EQ(ui.notes().preview()->toPlainText(), QStringLiteral("B"));
        }
    }
}

TEST_F(Panel, ABusyJournalKeepsTheUndoForLater) {
    three_notes();
    ui.notes().set_current_row(1);
    ASSERT_EQ(delete_selected().size(), 1U);
    {
        Child holder({TOOL, "hold", media_path().string()});
        ASSERT_EQ(holder.read_line(), "held");
        BoxAnswers answers;
        type(ui.notes().list(), Qt::Key_Z, Qt::ControlModifier);
        ASSERT_EQ(answers.seen.size(), 1U);
        EXPECT_EQ(answers.seen[0].title, QStringLiteral("Annulation impossible"));
        EXPECT_EQ(answers.seen[0].text, BUSY);
        EXPECT_EQ(texts(other().read()), (std::vector<std::string>{"A", "C"}));
    }
    type(ui.notes().list(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(texts(other().read()), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(Panel, ANewNoteLeavesNothingToUndo) {
    three_notes();
    ui.notes().set_current_row(1);
    ASSERT_EQ(delete_selected().size(), 1U);
    ui.start_note(QStringLiteral("nouvelle"));
    ASSERT_TRUE(ui.editor()->save());
    type(ui.notes().list(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(ui.status()->text(), QStringLiteral("Rien à annuler."));
    EXPECT_EQ(other().read().size(), 3U);
}

TEST_F(Panel, DeletingTheOnlyNoteEmptiesTheList) {
    other().save("seule", 10);
    show_panel();
    ui.notes().set_current_row(0);
    ASSERT_EQ(delete_selected().size(), 1U);
    EXPECT_EQ(ui.notes().count(), 0);
    EXPECT_EQ(ui.note_count()->text(), QStringLiteral("Aucune note"));
    expect_nothing_selected();
    EXPECT_TRUE(other().read().empty());
    EXPECT_TRUE(std::filesystem::exists(journal_path()));
}

TEST_F(Panel, DeletingTheFirstOfTwoNotesAtOnePosition) {
    two_at_ten();
    ui.notes().set_current_row(0);
    ASSERT_EQ(delete_selected().size(), 1U);
    EXPECT_EQ(list_lines().size(), 2);
    EXPECT_EQ(ui.notes().current_row(), 0);
    EXPECT_EQ(ui.notes().preview()->toPlainText(), QStringLiteral("second"));
}

TEST_F(Panel, AFailedDeletionLeavesTheListAsItWas) {
    three_notes();
    ui.notes().set_current_row(2);
    const Shown before = shown();
    const std::string bytes = journal_bytes_on_disk();
    Child holder({TOOL, "hold", media_path().string()});
    ASSERT_EQ(holder.read_line(), "held");

    BoxAnswers answers({REMOVE});
    ui.notes().delete_note();
    ASSERT_EQ(answers.seen.size(), 2U);
    EXPECT_EQ(answers.seen[1].title, DELETE_FAILED);
    EXPECT_EQ(answers.seen[1].icon, QMessageBox::Warning);
    EXPECT_EQ(answers.seen[1].text, BUSY);
    EXPECT_EQ(ui.status()->text(), BUSY);
    EXPECT_EQ(shown(), before);
    EXPECT_EQ(journal_bytes_on_disk(), bytes);
}

TEST_F(Panel, NothingIsDeletedWithoutASelectionOrWhileANoteIsOpen) {
    three_notes();
    BoxAnswers answers;
    ui.notes().delete_note();
    ui.notes().set_current_row(0);
    ui.start_note();
    ui.notes().delete_note();
    ui.editor()->close_draft();
    EXPECT_TRUE(answers.seen.empty());
    EXPECT_EQ(other().read().size(), 3U);
}

// --- Several reviewers -------------------------------------------------------------------

TEST_F(Panel, ANoteChangedElsewhereIsNeitherReplacedNorDeleted) {
    Journal journal = other();
    journal.save("Logo trop tôt.", 12.5);
    journal.save("Son coupé.", 40);
    show_panel();
    // Another reviewer, in another process, rewrites the note at 12.5 s after
    // this panel read the journal.
    const CommandResult edit =
        run_command({TOOL, "edit", media_path().string(), "0", "Logo trop tôt, à couper."});
    ASSERT_EQ(edit.status, 0) << edit.output;
    const std::string theirs = journal_bytes_on_disk();

    // Deleting it is refused; the list stays as it was.
    ui.notes().set_current_row(0);
    const Shown before = shown();
    {
        BoxAnswers answers({REMOVE});
        ui.notes().delete_note();
        ASSERT_EQ(answers.seen.size(), 2U);
        EXPECT_EQ(answers.seen[1].title, DELETE_FAILED);
        EXPECT_EQ(answers.seen[1].text, CONFLICT);
        EXPECT_EQ(shown(), before);
        EXPECT_EQ(journal_bytes_on_disk(), theirs);
    }

    // Rewriting it here is refused too, and the text stays in the editor.
    ui.notes().set_current_row(0);
    ui.notes().edit_note();
    type(ui.editor()->input(), Qt::Key_M, Qt::NoModifier, QStringLiteral("m"));
    {
        BoxAnswers answers;
        EXPECT_FALSE(ui.editor()->save());
        ASSERT_EQ(answers.seen.size(), 1U);
        EXPECT_EQ(answers.seen[0].title, KEPT);
        EXPECT_EQ(answers.seen[0].text, CONFLICT);
        EXPECT_EQ(ui.status()->text(), AS_NEW_NOTE);
        EXPECT_TRUE(ui.draft().has_value());
        EXPECT_EQ(ui.editor()->input()->toPlainText(), QStringLiteral("m"));
        EXPECT_EQ(journal_bytes_on_disk(), theirs);
    }
    {
        BoxAnswers answers({DROP});
        ui.editor()->cancel();
        ASSERT_FALSE(ui.draft().has_value());
    }
    EXPECT_EQ(journal_bytes_on_disk(), theirs);

    // The note at 40 s can still be edited, and the list that comes back holds
    // the other reviewer's change.
    ui.notes().set_current_row(1);
    ui.notes().edit_note();
    for (const char* c : {"S", "o", "n", " ", "r", "é", "t", "a", "b", "l", "i"}) {
        type(ui.editor()->input(), Qt::Key_A, Qt::NoModifier, QString::fromUtf8(c));
    }
    EXPECT_TRUE(ui.editor()->save());
    EXPECT_EQ(list_lines(), (QStringList{QStringLiteral("00:00:12:12   Logo trop tôt, à couper."),
                                         QStringLiteral("00:00:40:00   Son rétabli")}));
    EXPECT_EQ(ui.notes().current_row(), 1);
    const std::vector<Note> notes = other().read();
    ASSERT_EQ(notes.size(), 2U);
    EXPECT_EQ(notes[0].text, "Logo trop tôt, à couper.");
    EXPECT_EQ(notes[1].text, "Son rétabli");
}

TEST_F(Panel, AfterAConflictTheSameTextGoesInAsANewNoteAtThatPosition) {
    struct Case {
        const char* name;
        std::vector<std::string> elsewhere; // the other reviewer's command
        std::vector<std::string> left;      // the journal's texts in the end
    };
    const Case cases[] = {
        {"rewritten elsewhere",
         {"edit", "0", "Logo trop tôt, à couper."},
         {"Logo trop tôt, à couper.", "Logo à refaire.", "Son coupé."}},
        {"deleted elsewhere", {"remove", "0"}, {"Logo à refaire.", "Son coupé."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_rewriting_logo();
        ASSERT_TRUE(ui.draft().has_value());
        ui.editor()->input()->setPlainText(QStringLiteral("Logo à refaire."));
        std::vector<std::string> command{TOOL, c.elsewhere[0], media_path().string()};
        command.insert(command.end(), c.elsewhere.begin() + 1, c.elsewhere.end());
        ASSERT_EQ(run_command(command).status, 0);
        const std::string theirs = journal_bytes_on_disk();

        {
            BoxAnswers answers;
            EXPECT_FALSE(ui.editor()->save());
            ASSERT_EQ(answers.seen.size(), 1U);
            EXPECT_EQ(answers.seen[0].text, CONFLICT);
        }
        // The list is the journal's again, under the open editor and its text.
        EXPECT_EQ(journal_bytes_on_disk(), theirs);
        QStringList lines;
        for (const Note& note : other().read()) {
            lines << ui.session().position_timecode(note.seconds) + QStringLiteral("   ") +
                         QString::fromStdString(note.text);
        }
        EXPECT_EQ(list_lines(), lines);
        ASSERT_TRUE(ui.draft().has_value());
        EXPECT_DOUBLE_EQ(ui.draft()->position, 12.5);
        EXPECT_TRUE(ui.editor()->isVisible());
        EXPECT_EQ(ui.editor()->input()->toPlainText(), QStringLiteral("Logo à refaire."));
        EXPECT_EQ(ui.editor_title()->text(), QStringLiteral("Nouvelle note"));
        EXPECT_EQ(ui.status()->text(), AS_NEW_NOTE);

        // The next save adds it beside what was made elsewhere.
        {
            BoxAnswers answers;
            EXPECT_TRUE(ui.editor()->save());
            EXPECT_TRUE(answers.seen.empty());
        }
        EXPECT_FALSE(ui.draft().has_value());
        std::vector<std::string> left;
        for (const Note& note : other().read()) {
            left.push_back(note.text);
            if (note.text == "Logo à refaire.") {
                EXPECT_DOUBLE_EQ(note.seconds, 12.5);
            }
        }
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(ui.notes().count(), static_cast<int>(c.left.size()));
        EXPECT_EQ(ui.status()->text(),
                  QStringLiteral("Note ajoutée au même repère · clip-CORRECTION-A-FAIRE.txt"));
    }
}

TEST_F(Panel, TheConflictBoxClosesOnTheFreshListShown) {
    struct Case {
        const char* name;
        bool hidden_while_writing; // the reviewer hid the panel after opening the note
    };
    const Case cases[] = {{"panel shown", false}, {"panel hidden", true}};
    const QStringList fresh{QStringLiteral("00:00:12:12   Logo trop tôt, à couper."),
                            QStringLiteral("00:00:40:00   Son coupé.")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_rewriting_logo();
        ASSERT_TRUE(ui.draft().has_value());
        if (c.hidden_while_writing) {
            ui.notes_button()->click();
            ASSERT_FALSE(ui.sidebar()->isVisible());
        }
        ui.editor()->input()->setPlainText(QStringLiteral("Logo à refaire."));
        ASSERT_EQ(
            run_command({TOOL, "edit", media_path().string(), "0", "Logo trop tôt, à couper."})
                .status,
            0);

        // What the window holds behind the box, as the box closes.
        struct Behind {
            bool panel_visible;
            bool button_checked;
            QStringList lines;
        };
        std::optional<Behind> behind;
        {
            BoxAnswers answers({std::function<void(QWidget*)>([&](QWidget* modal) {
                behind =
                    Behind{ui.sidebar()->isVisible(), ui.notes_button()->isChecked(), list_lines()};
                static_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
            })});
            EXPECT_FALSE(ui.editor()->save());
            ASSERT_EQ(answers.seen.size(), 1U);
            EXPECT_EQ(answers.seen[0].title, KEPT);
            EXPECT_EQ(answers.seen[0].text, CONFLICT);
            ASSERT_EQ(answers.seen[0].buttons.size(), 1U);
            EXPECT_EQ(answers.seen[0].buttons[0].second, QMessageBox::AcceptRole);
        }
        ASSERT_TRUE(behind.has_value());
        EXPECT_TRUE(behind->panel_visible);
        EXPECT_TRUE(behind->button_checked);
        EXPECT_EQ(behind->lines, fresh);

        EXPECT_TRUE(ui.sidebar()->isVisible());
        EXPECT_TRUE(ui.notes_button()->isChecked());
        EXPECT_EQ(list_lines(), fresh);
        ASSERT_TRUE(ui.draft().has_value());
        EXPECT_TRUE(ui.editor()->isVisible());
        EXPECT_EQ(ui.editor()->input()->toPlainText(), QStringLiteral("Logo à refaire."));
        EXPECT_EQ(ui.status()->text(), AS_NEW_NOTE);

        // One click on Notes hides the panel; the note stays open.
        ui.notes_button()->click();
        EXPECT_FALSE(ui.sidebar()->isVisible());
        EXPECT_FALSE(ui.notes_button()->isChecked());
        EXPECT_TRUE(ui.draft().has_value());
        ui.editor()->close_draft();
    }
}

TEST_F(Panel, AFailureThatIsNoConflictKeepsTheNoteAsItWas) {
    other().save("Texte", 20);
    show_panel();
    ui.notes().set_current_row(0);
    ui.notes().edit_note();
    ui.editor()->input()->setPlainText(QStringLiteral("Texte revu"));
    const auto draft = ui.draft();
    Child holder({TOOL, "hold", media_path().string()});
    ASSERT_EQ(holder.read_line(), "held");
    {
        BoxAnswers answers;
        EXPECT_FALSE(ui.editor()->save());
        ASSERT_EQ(answers.seen.size(), 1U);
        EXPECT_EQ(answers.seen[0].text, BUSY);
    }
    EXPECT_EQ(ui.draft(), draft) << "still a rewrite of the same note";
    EXPECT_EQ(ui.editor_title()->text(), QStringLiteral("Modifier la note"));
    EXPECT_EQ(ui.status()->text(), BUSY);
    holder.close_stdin();
    EXPECT_EQ(holder.wait(), 0);
    EXPECT_TRUE(ui.editor()->save());
    ASSERT_EQ(other().read().size(), 1U);
    EXPECT_EQ(other().read()[0].text, "Texte revu");
}

TEST_F(Panel, ANoteAddedElsewhereAtTheSamePositionIsAConflictToo) {
    Journal journal = other();
    journal.save("Logo trop tôt.", 12.5);
    show_panel();
    ASSERT_EQ(run_command({TOOL, "save", media_path().string(), "12.5", "Aussi ici."}).status, 0);
    ui.notes().set_current_row(0);
    BoxAnswers answers({REMOVE});
    ui.notes().delete_note();
    ASSERT_EQ(answers.seen.size(), 2U);
    EXPECT_EQ(answers.seen[1].text, CONFLICT);
    EXPECT_EQ(other().read().size(), 2U);
    // Reopening the panel shows both, and then the deletion goes through.
    reload();
    ASSERT_EQ(ui.notes().count(), 2);
    ui.notes().set_current_row(0);
    ASSERT_EQ(delete_selected().size(), 1U);
    EXPECT_EQ(list_lines(), QStringList{QStringLiteral("00:00:12:12   Aussi ici.")});
}

} // namespace
} // namespace ormel::test
