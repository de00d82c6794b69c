// The note editor on a shown window over the fake libmpv, with real journal
// files: opening it, its guards and failures, the confirmation box and each of
// its answers, saves that fail and keep the note, and closing the window.

#include "app/widgets.h"
#include "engine/video_surface.h"
#include "tests/app/notes_support.h"

#include <QLabel>
#include <QListView>
#include <gmock/gmock.h>

namespace ormel::test {
namespace {

using Sent = std::vector<std::string>;
const Sent PAUSE{"set pause yes"};
const Sent PLAY{"set pause no"};
const QString COMMAND_FAILED = QStringLiteral("Commande de lecture impossible");
const QString SAVED = QStringLiteral("Note enregistrée · clip-CORRECTION-A-FAIRE.txt");
const std::string TOOL = ORMEL_JOURNAL_TOOL;

QString utf8(const char* text) {
    return QString::fromUtf8(text);
}

class Editor : public NotesWindow {
protected:
    // A ready video of 125.4 s at 25 fps, paused at 12.48 s.
    Editor() {
        open_ready();
        fake.script("property time-pos 12.48");
        fake.clear_log();
    }

    // The text box's text with no-break spaces as they are.
    QString raw_text() const {
        QString text = ui.editor()->input()->document()->toRawText();
        text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        return text;
    }

    QPushButton* editor_button(const QString& text) const {
        for (QPushButton* button : ui.editor()->findChildren<QPushButton*>()) {
            if (button->text() == text) {
                return button;
            }
        }
        ADD_FAILURE() << "no editor button " << text.toStdString();
        return nullptr;
    }

    // A new note started by typing its first character (with the "+ Note"
    // button when that is a space or a line break), then the rest typed.
    void write(const QString& text) {
        ui.play()->setFocus();
        qsizetype from = 0;
        if (text.front().isSpace()) {
            ui.new_button()->click();
        } else {
            type(ui.play(), Qt::Key_A, Qt::NoModifier, text.left(1));
            from = 1;
        }
        ASSERT_TRUE(ui.draft().has_value());
        for (const QChar c : text.mid(from)) {
            if (c == QLatin1Char('\n')) {
                type(ui.editor()->input(), Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            } else {
                type(ui.editor()->input(), Qt::Key_A, Qt::NoModifier, QString(c));
            }
        }
        ASSERT_EQ(raw_text(), text);
        fake.clear_log();
    }

    // The panel shown with the journal's notes, this row selected.
    void select_row(int row) {
        if (!ui.notes_button()->isChecked()) {
            ui.notes_button()->click();
        }
        ui.notes().set_current_row(row);
        ASSERT_NE(ui.notes().current_row(), -1);
    }

    // The editor is still open with this text.
    void expect_kept(const QString& text) {
        EXPECT_TRUE(ui.draft().has_value());
        EXPECT_TRUE(ui.editor()->isVisible());
        EXPECT_EQ(ui.editor()->input()->toPlainText(), text);
        EXPECT_EQ(window->focusWidget(), ui.editor()->input());
    }

    void expect_closed() {
        EXPECT_FALSE(ui.draft().has_value());
        EXPECT_TRUE(ui.editor()->isHidden());
        EXPECT_EQ(ui.editor()->input()->toPlainText(), QString());
        EXPECT_EQ(window->focusWidget(), ui.play());
    }
};

// --- Opening ---------------------------------------------------------------------

TEST_F(Editor, OpensPausedAtThePosition) {
    ui.new_button()->click();
    EXPECT_EQ(sent(), PAUSE);
    ASSERT_TRUE(ui.draft().has_value());
    EXPECT_DOUBLE_EQ(ui.draft()->position, 12.48);
    EXPECT_FALSE(ui.draft()->original.has_value());
    EXPECT_TRUE(ui.editor()->isVisible());
    EXPECT_EQ(ui.editor_title()->text(), QStringLiteral("Nouvelle note"));
    EXPECT_EQ(ui.editor_time()->text(), QStringLiteral("00:00:12:12"));
    EXPECT_EQ(ui.clock()->text(), QStringLiteral("00:00:12:12"));
    EXPECT_EQ(ui.transport().slider()->value(), 9952); // 12.48 / 125.4 of the way
    EXPECT_EQ(ui.editor()->input()->toPlainText(), QString());
    EXPECT_EQ(window->focusWidget(), ui.editor()->input());
    // Above the other overlays, over the bottom of the video area.
    EXPECT_EQ(ui.video()->children().last(), ui.editor());
    EXPECT_EQ(ui.editor()->geometry().bottom(), ui.video()->height() - 15);
    // The controls that would move the video are off; play saves.
    EXPECT_EQ(ui.play()->text(), QStringLiteral("▶  Enregistrer et lire"));
    EXPECT_TRUE(ui.play()->isEnabled());
    for (QWidget* widget : std::initializer_list<QWidget*>{ui.transport().slider(), ui.new_button(),
                                                           ui.navigation()[0], ui.notes().list(),
                                                           ui.edit_button(), ui.delete_button()}) {
        EXPECT_FALSE(widget->isEnabled()) << widget->metaObject()->className();
    }
    EXPECT_TRUE(ui.notes_button()->isEnabled());
}

TEST_F(Editor, OnlyOneNoteAtATime) {
    ui.start_note(QStringLiteral("a"));
    ASSERT_TRUE(ui.draft().has_value());
    fake.clear_log();
    ui.start_note(QStringLiteral("b"));
    ui.start_note({}, Note(40, "autre"));
    EXPECT_EQ(sent(), Sent{});
    EXPECT_EQ(ui.editor()->input()->toPlainText(), QStringLiteral("a"));
    EXPECT_FALSE(ui.draft()->original.has_value());
}

TEST_F(Editor, NothingOpensWithoutAReadyVideo) {
    ui.open_video(media("autre.mxf")); // loading
    ASSERT_FALSE(ui.session().ready());
    fake.clear_log();
    ui.start_note(QStringLiteral("x"));
    EXPECT_EQ(sent(), Sent{});
    EXPECT_FALSE(ui.draft().has_value());
    EXPECT_TRUE(ui.editor()->isHidden());
}

TEST_F(Editor, ARefusedPauseOpensNothing) {
    fake.script("refuse set:pause -7");
    BoxAnswers answers;
    ui.start_note(QStringLiteral("x"));
    ASSERT_EQ(answers.seen.size(), 1U);
    EXPECT_EQ(answers.seen[0].title, COMMAND_FAILED);
    EXPECT_FALSE(ui.draft().has_value());
    EXPECT_TRUE(ui.editor()->isHidden());
}

TEST_F(Editor, WithoutAPositionNothingOpensAndTheVideoStaysPaused) {
    fake.script("unset time-pos");
    BoxAnswers answers;
    ui.start_note(QStringLiteral("x"));
    EXPECT_EQ(sent(), PAUSE);
    EXPECT_EQ(ui.status()->text(),
              QStringLiteral("Position indisponible. Réessayez lorsque la vidéo est affichée."));
    EXPECT_FALSE(ui.draft().has_value());
    EXPECT_TRUE(ui.editor()->isHidden());
    EXPECT_TRUE(answers.seen.empty());
}

TEST_F(Editor, AnEditedNoteOpensAtItsPositionWithItsTextSelected) {
    other().save("Ancien texte", 20);
    select_row(0);
    fake.script("unset time-pos"); // its own position is enough
    fake.clear_log();
    ui.edit_button()->click();

    EXPECT_EQ(sent(), (Sent{"set pause yes", "command seek 20.000000000 absolute+exact"}));
    ASSERT_TRUE(ui.draft().has_value());
    EXPECT_DOUBLE_EQ(ui.draft()->position, 20);
    ASSERT_TRUE(ui.draft()->original.has_value());
    EXPECT_EQ(ui.draft()->original->text, "Ancien texte");
    EXPECT_EQ(ui.editor_title()->text(), QStringLiteral("Modifier la note"));
    EXPECT_EQ(ui.editor_time()->text(), QStringLiteral("00:00:20:00"));
    EXPECT_EQ(ui.editor()->input()->textCursor().selectedText(), QStringLiteral("Ancien texte"));
    // Typing replaces it.
    type(ui.editor()->input(), Qt::Key_N, Qt::ShiftModifier, QStringLiteral("N"));
    EXPECT_EQ(ui.editor()->input()->toPlainText(), QStringLiteral("N"));
}

TEST_F(Editor, AFailedSeekToTheEditedNoteStillOpensIt) {
    other().save("Ancien texte", 20);
    select_row(0);
    fake.script("refuse command:seek");
    BoxAnswers answers;
    ui.notes().edit_note();
    ASSERT_EQ(answers.seen.size(), 1U);
    EXPECT_EQ(answers.seen[0].title, COMMAND_FAILED);
    ASSERT_TRUE(ui.draft().has_value());
    EXPECT_DOUBLE_EQ(ui.draft()->position, 20);
    EXPECT_EQ(ui.editor_time()->text(), QStringLiteral("00:00:20:00"));
}

TEST_F(Editor, EndDraftClosesWithoutMovingTheVideo) {
    write(QStringLiteral("x"));
    ui.editor()->close_draft();
    expect_closed();
    EXPECT_EQ(sent(), Sent{});
    EXPECT_EQ(ui.play()->text(), QStringLiteral("▶  Lecture"));
    EXPECT_TRUE(ui.transport().slider()->isEnabled());
    EXPECT_TRUE(ui.new_button()->isEnabled());
}

// --- The question before a note is dropped ------------------------------------------

TEST_F(Editor, OnlyAChangedNoteAsks) {
    other().save("Texte\u00a0: d’origine", 20);
    struct Case {
        const char* name;
        bool edited;
        const char* text; // what the box holds when asked; null: the note's own text
        bool asks;
    };
    const Case cases[] = {
        {"new, empty", false, "", false},
        {"new, one space", false, " ", true},
        {"new, a letter", false, "x", true},
        {"new, a line break", false, "\n", true},
        {"edited, unchanged", true, nullptr, false},
        {"edited, a trailing space", true, "Texte\u00a0: d’origine ", true},
        {"edited, the no-break space made plain", true, "Texte : d’origine", true},
        {"edited, erased", true, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.edited) {
            select_row(0);
            ui.notes().edit_note();
        } else {
            ui.start_note();
        }
        ASSERT_TRUE(ui.draft().has_value());
        if (c.text != nullptr) {
            ui.editor()->input()->setPlainText(utf8(c.text));
        }
        BoxAnswers answers({KEEP});
        EXPECT_EQ(ui.editor()->confirm(), !c.asks);
        EXPECT_EQ(answers.seen.size(), c.asks ? 1U : 0U);
        EXPECT_EQ(ui.draft().has_value(), c.asks);
        ui.editor()->close_draft();
    }
    EXPECT_EQ(other().read().at(0).text, "Texte\u00a0: d’origine");
}

TEST_F(Editor, TheQuestionBox) {
    write(QStringLiteral("x"));
    BoxAnswers answers({KEEP});
    ui.editor()->cancel();
    ASSERT_EQ(answers.seen.size(), 1U);
    const SeenBox& box = answers.seen[0];
    EXPECT_EQ(box.title, QStringLiteral("Note en cours"));
    EXPECT_EQ(box.text, ASK);
    EXPECT_EQ(box.icon, QMessageBox::Question);
    EXPECT_TRUE(box.parent_is_main_window);
    // The box lays its buttons out by role, in the platform's order.
    EXPECT_THAT(box.buttons,
                ::testing::UnorderedElementsAre(std::pair{SAVE, QMessageBox::AcceptRole},
                                                std::pair{DROP, QMessageBox::DestructiveRole},
                                                std::pair{KEEP, QMessageBox::RejectRole}));
    EXPECT_EQ(box.default_button, SAVE);
    EXPECT_EQ(box.escape_button, KEEP);
}

TEST_F(Editor, EachAnswer) {
    struct Case {
        const char* name;
        BoxAnswers::Answer answer;
        bool result;
        bool saved;
    };
    const auto key = [](Qt::Key k, const char* text) {
        return std::function<void(QWidget*)>([k, text](QWidget* box) {
            type(box->focusWidget() != nullptr ? box->focusWidget() : box, k, Qt::NoModifier,
                 QString::fromLatin1(text));
        });
    };
    const Case cases[] = {
        {"Continuer la saisie", KEEP, false, false},
        {"Escape", key(Qt::Key_Escape, "\x1b"), false, false},
        {"closing the box", std::function<void(QWidget*)>([](QWidget* box) { box->close(); }),
         false, false},
        {"Ignorer la note", DROP, true, false},
        {"Enregistrer", SAVE, true, true},
        {"Return", key(Qt::Key_Return, "\r"), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(journal_path());
        write(QStringLiteral("Le plan\ntremble"));
        BoxAnswers answers({c.answer});
        EXPECT_EQ(ui.editor()->confirm(), c.result);
        EXPECT_EQ(answers.seen.size(), 1U);
        EXPECT_EQ(sent(), Sent{});
        if (c.result) {
            expect_closed();
        } else {
            expect_kept(QStringLiteral("Le plan\ntremble"));
            ui.editor()->close_draft();
        }
        if (c.saved) {
            const std::vector<Note> notes = other().read();
            ASSERT_EQ(notes.size(), 1U);
            EXPECT_EQ(notes[0].text, "Le plan\ntremble");
            EXPECT_DOUBLE_EQ(notes[0].seconds, 12.48);
            EXPECT_EQ(ui.status()->text(), SAVED);
            EXPECT_EQ(ui.notes().count(), 1);
        } else {
            EXPECT_FALSE(std::filesystem::exists(journal_path()));
        }
    }
}

// --- Saving ------------------------------------------------------------------------

TEST_F(Editor, TheTwoSaveButtons) {
    write(QStringLiteral("premier"));
    editor_button(SAVE)->click();
    expect_closed();
    EXPECT_EQ(sent(), Sent{}); // stays paused
    EXPECT_EQ(ui.status()->text(), SAVED);

    write(QStringLiteral("second"));
    editor_button(QStringLiteral("▶  Enregistrer et lire"))->click();
    expect_closed();
    EXPECT_EQ(sent(), PLAY);

    const std::vector<Note> notes = other().read();
    ASSERT_EQ(notes.size(), 2U);
    EXPECT_EQ(notes[0].text, "premier");
    EXPECT_EQ(notes[1].text, "second");
    EXPECT_EQ(ui.note_count()->text(), QStringLiteral("2 notes"));
}

TEST_F(Editor, ABlankNewNoteVanishesOnPlayButNotOnSave) {
    write(QStringLiteral(" \n \n"));
    BoxAnswers answers;
    editor_button(SAVE)->click();
    ASSERT_EQ(answers.seen.size(), 1U);
    EXPECT_EQ(answers.seen[0].title, KEPT);
    EXPECT_EQ(answers.seen[0].text, EMPTY_NOTE);
    EXPECT_EQ(answers.seen[0].icon, QMessageBox::Warning);
    EXPECT_EQ(ui.status()->text(), EMPTY_NOTE);
    expect_kept(QStringLiteral(" \n \n"));

    type(ui.editor()->input(), Qt::Key_Return, Qt::ControlModifier, QStringLiteral("\r"));
    expect_closed();
    EXPECT_EQ(sent(), PLAY);
    EXPECT_EQ(answers.seen.size(), 1U);
    EXPECT_FALSE(std::filesystem::exists(journal_path()));
}

TEST_F(Editor, AnErasedEditedNoteIsRefusedAndTheVideoStaysPaused) {
    other().save("Texte", 20);
    select_row(0);
    ui.notes().edit_note();
    type(ui.editor()->input(), Qt::Key_Delete);
    ASSERT_EQ(ui.editor()->input()->toPlainText(), QString());
    const std::string before = journal_bytes_on_disk();
    fake.clear_log();

    BoxAnswers answers;
    type(ui.editor()->input(), Qt::Key_Return, Qt::ControlModifier, QStringLiteral("\r"));
    ASSERT_EQ(answers.seen.size(), 1U);
    EXPECT_EQ(answers.seen[0].text, EMPTY_NOTE);
    expect_kept(QString());
    EXPECT_EQ(sent(), Sent{});
    EXPECT_EQ(journal_bytes_on_disk(), before);
}

TEST_F(Editor, ABusyJournalKeepsTheNote) {
    write(QStringLiteral("Le logo\ndéborde"));
    Child holder({TOOL, "hold", media_path().string()});
    ASSERT_EQ(holder.read_line(), "held");

    BoxAnswers answers;
    type(ui.editor()->input(), Qt::Key_Return, Qt::ControlModifier, QStringLiteral("\r"));
    ASSERT_EQ(answers.seen.size(), 1U);
    EXPECT_EQ(answers.seen[0].title, KEPT);
    EXPECT_EQ(answers.seen[0].text, BUSY);
    EXPECT_EQ(ui.status()->text(), BUSY);
    expect_kept(QStringLiteral("Le logo\ndéborde"));
    EXPECT_EQ(sent(), Sent{}); // still paused
    EXPECT_FALSE(std::filesystem::exists(journal_path()));
    const auto draft = ui.draft();

    // Once the other commit is over, the same note goes through.
    holder.close_stdin();
    EXPECT_EQ(holder.wait(), 0);
    EXPECT_EQ(ui.draft(), draft);
    type(ui.editor()->input(), Qt::Key_Return, Qt::ControlModifier, QStringLiteral("\r"));
    expect_closed();
    EXPECT_EQ(sent(), PLAY);
    EXPECT_EQ(other().read().at(0).text, "Le logo\ndéborde");
}

TEST_F(Editor, AnUnreadableJournalKeepsTheNote) {
    const std::string garbage = "Ceci n’est pas un journal\r\n";
    write_file(journal_path(), garbage);
    write(QStringLiteral("x"));
    BoxAnswers answers;
    ui.editor()->save();
    ASSERT_EQ(answers.seen.size(), 1U);
    EXPECT_EQ(answers.seen[0].title, KEPT);
    EXPECT_TRUE(answers.seen[0].text.startsWith(QStringLiteral("Journal TXT illisible")))
        << answers.seen[0].text.toStdString();
    expect_kept(QStringLiteral("x"));
    EXPECT_EQ(read_file(journal_path()), garbage);
}

TEST_F(Editor, SavingKeepsTheRightSelection) {
    Journal journal = other();
    journal.save("un", 10);
    journal.save("deux", 20);
    journal.save("deux bis", 20);
    select_row(2); // the second note at 20 s
    ui.notes().edit_note();
    type(ui.editor()->input(), Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    ui.editor()->save();
    ASSERT_NE(ui.notes().current_row(), -1);
    EXPECT_EQ(ui.notes().current_row(), 2);
    EXPECT_EQ(ui.notes().preview()->toPlainText(), QStringLiteral("a"));

    // A new note is the one selected once saved, wherever it lands: before the
    // others, or after the notes already at its position.
    const struct {
        const char* time_pos;
        QString text;
        int row;
    } cases[] = {
        {"5", QStringLiteral("zéro"), 0},
        {"20", QStringLiteral("deux ter"), 4},
        {"10", QStringLiteral("un bis"), 2},
    };
    int count = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        ui.notes().set_current_row(1);
        fake.script(std::string("property time-pos ") + c.time_pos);
        write(c.text);
        ui.editor()->save();
        EXPECT_EQ(ui.notes().count(), ++count);
        EXPECT_EQ(ui.notes().current_row(), c.row);
        EXPECT_EQ(ui.notes().preview()->toPlainText(), c.text);
    }
}

TEST_F(Editor, TheTextIsKeptAsTyped) {
    // A no-break space stays one, and a soft line break (Shift+Return) is a line break.
    write(utf8("Titre\u00a0:"));
    type(ui.editor()->input(), Qt::Key_Return, Qt::ShiftModifier, QStringLiteral("\r"));
    type(ui.editor()->input(), Qt::Key_A, Qt::NoModifier, QStringLiteral("b"));
    ui.editor()->save();
    ASSERT_FALSE(ui.draft().has_value());
    EXPECT_EQ(other().read().at(0).text, "Titre\u00a0:\nb");
}

// --- Before another video, and closing the window -------------------------------------

TEST_F(Editor, OpeningAnotherVideoAsksFirst) {
    write(QStringLiteral("x"));
    const QString next = media("suivante.mxf");
    {
        BoxAnswers answers({KEEP});
        ui.open_video(next);
        EXPECT_EQ(answers.seen.size(), 1U);
    }
    EXPECT_EQ(sent(), Sent{});
    EXPECT_EQ(ui.journal()->media(), media_path());
    EXPECT_TRUE(ui.session().ready());
    expect_kept(QStringLiteral("x"));

    BoxAnswers answers({DROP});
    ui.open_video(next);
    EXPECT_EQ(answers.seen.size(), 1U);
    EXPECT_FALSE(ui.draft().has_value());
    EXPECT_TRUE(ui.session().loading());
    EXPECT_EQ(ui.journal()->media().filename(), "suivante.mxf");
    EXPECT_FALSE(std::filesystem::exists(journal_path()));
}

TEST_F(Editor, ClosingTheWindowSettlesTheNote) {
    ui.timer()->start();
    write(QStringLiteral("x"));

    // "Enregistrer" while another commit holds the journal: the window stays.
    {
        Child holder({TOOL, "hold", media_path().string()});
        ASSERT_EQ(holder.read_line(), "held");
        BoxAnswers answers({SAVE});
        EXPECT_FALSE(window->close());
        ASSERT_EQ(answers.seen.size(), 2U);
        EXPECT_EQ(answers.seen[0].text, ASK);
        EXPECT_EQ(answers.seen[1].title, KEPT);
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(ui.timer()->isActive());
        expect_kept(QStringLiteral("x"));
    }
    // "Continuer la saisie": the same.
    {
        BoxAnswers answers({KEEP});
        EXPECT_FALSE(window->close());
        EXPECT_EQ(answers.seen.size(), 1U);
        EXPECT_TRUE(window->isVisible());
        expect_kept(QStringLiteral("x"));
    }
    // The filter still works: Escape asks again.
    {
        BoxAnswers answers({KEEP});
        type(ui.editor()->input(), Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
        EXPECT_EQ(answers.seen.size(), 1U);
    }
    // "Ignorer la note": the window closes without writing, the poll and the
    // keyboard stop.
    BoxAnswers answers({DROP});
    EXPECT_TRUE(window->close());
    EXPECT_EQ(answers.seen.size(), 1U);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(ui.timer()->isActive());
    EXPECT_FALSE(std::filesystem::exists(journal_path()));
    fake.clear_log();
    type(ui.play(), Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    EXPECT_FALSE(ui.draft().has_value());
    EXPECT_EQ(sent(), Sent{});
}

TEST_F(Editor, ClosingWithAnUnchangedNoteAsksNothing) {
    other().save("Texte", 20);
    select_row(0);
    ui.notes().edit_note();
    const std::string before = journal_bytes_on_disk();
    BoxAnswers answers;
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(answers.seen.empty());
    EXPECT_FALSE(ui.draft().has_value());
    EXPECT_EQ(journal_bytes_on_disk(), before);
}

TEST_F(Editor, SaveChosenOnCloseWritesThenCloses) {
    write(QStringLiteral("dernier mot"));
    BoxAnswers answers({SAVE});
    EXPECT_TRUE(window->close());
    EXPECT_EQ(other().read().at(0).text, "dernier mot");
}

} // namespace
} // namespace ormel::test
