// The window's keyboard, through the real application-wide filter of a shown
// window over the fake libmpv: each rule of the key table, the printable
// characters that start a note, held keys, the arrows that the list, the
// preview and the slider keep, and keys typed in boxes.

#include "app/widgets.h"
#include "tests/app/notes_support.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionSlider>

namespace ormel::test {
namespace {

using Sent = std::vector<std::string>;

QString utf8(const char* text) {
    return QString::fromUtf8(text);
}

enum class State {
    NoVideo,
    NoVideoFullScreen,
    Loading,
    Ready,
    ReadyFullScreen,
    Editing,
    EditingFullScreen
};

// What a key did besides the player commands.
enum class Effect {
    Nothing,
    FullScreenToggled,
    OpenDialog,
    EditorClosed,
    EditorOpened, // with `note` as its text
    GoToOpened,   // the go-to field shows, with the keyboard
};

struct Row {
    const char* name;
    State state;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* text;
    bool passed; // reached the widget it was aimed at
    Sent sent;
    Effect effect = Effect::Nothing;
    const char* note = "";
    const char* clipboard = nullptr;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

const Qt::KeyboardModifiers NONE = Qt::NoModifier;
const Qt::KeyboardModifiers CTRL = Qt::ControlModifier;
const Qt::KeyboardModifiers SHIFT = Qt::ShiftModifier;
const Qt::KeyboardModifiers ALT = Qt::AltModifier;
const Qt::KeyboardModifiers META = Qt::MetaModifier;
const Qt::KeyboardModifiers KEYPAD = Qt::KeypadModifier;
const Sent PLAY{"set pause no"};
const Sent PAUSE{"set pause yes"};

const Row ROWS[] = {
    // F11 whatever the modifiers and the state.
    {"F11Ready", State::Ready, Qt::Key_F11, NONE, "", false, {}, Effect::FullScreenToggled},
    {"ShiftF11", State::Ready, Qt::Key_F11, SHIFT, "", false, {}, Effect::FullScreenToggled},
    {"F11NoVideo", State::NoVideo, Qt::Key_F11, NONE, "", false, {}, Effect::FullScreenToggled},
    {"F11Editing", State::Editing, Qt::Key_F11, NONE, "", false, {}, Effect::FullScreenToggled},
    // Ctrl+O, also while loading and while editing; exactly Ctrl.
    {"CtrlOReady", State::Ready, Qt::Key_O, CTRL, "\x0f", false, {}, Effect::OpenDialog},
    {"CtrlOLoading", State::Loading, Qt::Key_O, CTRL, "\x0f", false, {}, Effect::OpenDialog},
    {"CtrlOEditing", State::Editing, Qt::Key_O, CTRL, "\x0f", false, {}, Effect::OpenDialog},
    {"CtrlShiftO", State::Ready, Qt::Key_O, CTRL | SHIFT, "\x0f", true, {}},
    // Ctrl+Return and Ctrl+Enter in the editor save and play.
    {"CtrlReturnEditing", State::Editing, Qt::Key_Return, CTRL, "\r", false, PLAY,
     Effect::EditorClosed},
    {"CtrlKeypadEnterEditing", State::Editing, Qt::Key_Enter, CTRL | KEYPAD, "\r", false, PLAY,
     Effect::EditorClosed},
    {"CtrlShiftReturnEditing", State::Editing, Qt::Key_Return, CTRL | SHIFT, "\r", true, {}},
    {"CtrlReturnReady", State::Ready, Qt::Key_Return, CTRL, "\r", true, {}},
    // Escape in the editor goes to the note, also in full screen.
    {"EscapeEditing",
     State::Editing,
     Qt::Key_Escape,
     NONE,
     "\x1b",
     false,
     {},
     Effect::EditorClosed},
    {"EscapeEditingFullScreen",
     State::EditingFullScreen,
     Qt::Key_Escape,
     NONE,
     "\x1b",
     false,
     {},
     Effect::EditorClosed},
    // Every other key is the editor's.
    {"SpaceEditing", State::Editing, Qt::Key_Space, NONE, " ", true, {}},
    {"LetterEditing", State::Editing, Qt::Key_X, NONE, "x", true, {}},
    {"CtrlNEditing", State::Editing, Qt::Key_N, CTRL, "\x0e", true, {}},
    {"CtrlVEditing",
     State::Editing,
     Qt::Key_V,
     CTRL,
     "\x16",
     true,
     {},
     Effect::Nothing,
     "",
     "collé"},
    {"LeftEditing", State::Editing, Qt::Key_Left, NONE, "", true, {}},
    {"CtrlLeftEditing", State::Editing, Qt::Key_Left, CTRL, "", true, {}},
    // Escape leaves full screen.
    {"EscapeFullScreen",
     State::ReadyFullScreen,
     Qt::Key_Escape,
     NONE,
     "\x1b",
     false,
     {},
     Effect::FullScreenToggled},
    {"EscapeFullScreenNoVideo",
     State::NoVideoFullScreen,
     Qt::Key_Escape,
     NONE,
     "\x1b",
     false,
     {},
     Effect::FullScreenToggled},
    {"EscapeNotFullScreen", State::Ready, Qt::Key_Escape, NONE, "\x1b", true, {}},
    // Ctrl+N starts an empty note, and is taken even without a video.
    {"CtrlNReady", State::Ready, Qt::Key_N, CTRL, "\x0e", false, PAUSE, Effect::EditorOpened},
    {"CtrlNNoVideo", State::NoVideo, Qt::Key_N, CTRL, "\x0e", false, {}},
    {"CtrlShiftN", State::Ready, Qt::Key_N, CTRL | SHIFT, "\x0e", true, {}},
    // Without a ready video everything else goes on.
    {"SpaceNoVideo", State::NoVideo, Qt::Key_Space, NONE, " ", true, {}},
    {"LetterNoVideo", State::NoVideo, Qt::Key_X, NONE, "x", true, {}},
    {"LetterLoading", State::Loading, Qt::Key_X, NONE, "x", true, {}},
    {"LeftNoVideo", State::NoVideo, Qt::Key_Left, NONE, "", true, {}},
    {"CtrlLeftNoVideo", State::NoVideo, Qt::Key_Left, CTRL, "", true, {}},
    {"CtrlVNoVideo",
     State::NoVideo,
     Qt::Key_V,
     CTRL,
     "\x16",
     true,
     {},
     Effect::Nothing,
     "",
     "collé"},
    // Space alone plays and pauses.
    {"Space", State::Ready, Qt::Key_Space, NONE, " ", false, PLAY},
    {"ShiftSpace", State::Ready, Qt::Key_Space, SHIFT, " ", true, {}},
    {"CtrlSpace", State::Ready, Qt::Key_Space, CTRL, " ", true, {}},
    // Ctrl+arrows step frames.
    {"CtrlLeft", State::Ready, Qt::Key_Left, CTRL, "", false, {"command frame-back-step"}},
    {"CtrlRight", State::Ready, Qt::Key_Right, CTRL, "", false, {"command frame-step"}},
    {"CtrlShiftLeft", State::Ready, Qt::Key_Left, CTRL | SHIFT, "", true, {}},
    // Arrows seek 5 s, with Shift 1 s.
    {"Left", State::Ready, Qt::Key_Left, NONE, "", false, {"command seek -5 relative+exact"}},
    {"Right", State::Ready, Qt::Key_Right, NONE, "", false, {"command seek 5 relative+exact"}},
    {"ShiftLeft", State::Ready, Qt::Key_Left, SHIFT, "", false, {"command seek -1 relative+exact"}},
    {"ShiftRight",
     State::Ready,
     Qt::Key_Right,
     SHIFT,
     "",
     false,
     {"command seek 1 relative+exact"}},
    {"AltLeft", State::Ready, Qt::Key_Left, ALT, "", true, {}},
    // Alt+I and Alt+O mark the loop's ends (handed to libmpv once both are), Alt+L clears it.
    {"AltI", State::Ready, Qt::Key_I, ALT, "i", false, {"set ab-loop-a no", "set ab-loop-b no"}},
    {"AltO", State::Ready, Qt::Key_O, ALT, "o", false, {"set ab-loop-a no", "set ab-loop-b no"}},
    {"AltL", State::Ready, Qt::Key_L, ALT, "l", false, {}},
    {"AltILoading", State::Loading, Qt::Key_I, ALT, "i", true, {}},
    // Ctrl+V makes the clipboard's text a note; an empty clipboard does nothing.
    {"CtrlV", State::Ready, Qt::Key_V, CTRL, "\x16", false, PAUSE, Effect::EditorOpened,
     "Ligne un\nLigne deux\n", "Ligne un\nLigne deux\n"},
    {"CtrlVWindowsLineEnds", State::Ready, Qt::Key_V, CTRL, "\x16", false, PAUSE,
     Effect::EditorOpened, "Ligne un\nLigne deux", "Ligne un\r\nLigne deux"},
    {"CtrlVEmptyClipboard",
     State::Ready,
     Qt::Key_V,
     CTRL,
     "\x16",
     false,
     {},
     Effect::Nothing,
     "",
     ""},
    {"CtrlShiftV",
     State::Ready,
     Qt::Key_V,
     CTRL | SHIFT,
     "\x16",
     true,
     {},
     Effect::Nothing,
     "",
     "collé"},
    // A printable character starts a note with it.
    {"Letter", State::Ready, Qt::Key_X, NONE, "x", false, PAUSE, Effect::EditorOpened, "x"},
    {"ShiftLetter", State::Ready, Qt::Key_X, SHIFT, "X", false, PAUSE, Effect::EditorOpened, "X"},
    {"AltGrCharacter", State::Ready, Qt::Key_E, CTRL | ALT, "€", false, PAUSE, Effect::EditorOpened,
     "€"},
    {"KeypadDigit", State::Ready, Qt::Key_5, KEYPAD, "5", false, PAUSE, Effect::EditorOpened, "5"},
    {"AltLetter", State::Ready, Qt::Key_X, ALT, "x", true, {}},
    {"MetaLetter", State::Ready, Qt::Key_X, META, "x", true, {}},
    {"ShiftMetaLetter", State::Ready, Qt::Key_X, SHIFT | META, "X", true, {}},
    {"CtrlLetter", State::Ready, Qt::Key_X, CTRL, "x", true, {}},
    // Keys without text, and texts that are not printable.
    {"ShiftAlone", State::Ready, Qt::Key_Shift, SHIFT, "", true, {}},
    {"Up", State::Ready, Qt::Key_Up, NONE, "", true, {}},
    {"Down", State::Ready, Qt::Key_Down, NONE, "", true, {}},
    // Home and End go to the start and to the last frame (paused); Shift with
    // Down and Up to the next and previous note (with none, the status says so).
    {"Home",
     State::Ready,
     Qt::Key_Home,
     NONE,
     "",
     false,
     {"command seek 0.000000000 absolute+exact"}},
    {"End",
     State::Ready,
     Qt::Key_End,
     NONE,
     "",
     false,
     {"set pause yes", "command seek 125.360000000 absolute+exact"}},
    {"ShiftHome", State::Ready, Qt::Key_Home, SHIFT, "", true, {}},
    {"CtrlEnd", State::Ready, Qt::Key_End, CTRL, "", true, {}},
    {"HomeEditing", State::Editing, Qt::Key_Home, NONE, "", true, {}},
    {"EndNoVideo", State::NoVideo, Qt::Key_End, NONE, "", true, {}},
    {"ShiftDown", State::Ready, Qt::Key_Down, SHIFT, "", false, {}},
    {"ShiftUp", State::Ready, Qt::Key_Up, SHIFT, "", false, {}},
    // Ctrl+Shift+Down and Up go to the next and previous finding of the checks.
    {"CtrlShiftDown", State::Ready, Qt::Key_Down, CTRL | SHIFT, "", false, {}},
    {"CtrlShiftUp", State::Ready, Qt::Key_Up, CTRL | SHIFT, "", false, {}},
    {"CtrlShiftDownEditing", State::Editing, Qt::Key_Down, CTRL | SHIFT, "", true, {}},
    {"CtrlShiftUpNoVideo", State::NoVideo, Qt::Key_Up, CTRL | SHIFT, "", true, {}},
    {"ShiftDownEditing", State::Editing, Qt::Key_Down, SHIFT, "", true, {}},
    {"ShiftUpNoVideo", State::NoVideo, Qt::Key_Up, SHIFT, "", true, {}},
    // Ctrl+G opens the go-to field; never while a note is written or no video is ready.
    {"CtrlG", State::Ready, Qt::Key_G, CTRL, "\x07", false, {}, Effect::GoToOpened},
    {"CtrlShiftG", State::Ready, Qt::Key_G, CTRL | SHIFT, "\x07", true, {}},
    {"CtrlGEditing", State::Editing, Qt::Key_G, CTRL, "\x07", true, {}},
    {"CtrlGNoVideo", State::NoVideo, Qt::Key_G, CTRL, "\x07", true, {}},
    {"ShiftLetterG", State::Ready, Qt::Key_G, SHIFT, "G", false, PAUSE, Effect::EditorOpened, "G"},
    {"PageUp", State::Ready, Qt::Key_PageUp, NONE, "", true, {}},
    {"PageDown", State::Ready, Qt::Key_PageDown, NONE, "", true, {}},
    {"F1", State::Ready, Qt::Key_F1, NONE, "", true, {}},
    {"F12", State::Ready, Qt::Key_F12, NONE, "", true, {}},
    {"Tab", State::Ready, Qt::Key_Tab, NONE, "\t", true, {}},
    {"Return", State::Ready, Qt::Key_Return, NONE, "\r", true, {}},
    {"Backspace", State::Ready, Qt::Key_Backspace, NONE, "\b", true, {}},
};

class KeyRow : public NotesWindow, public ::testing::WithParamInterface<Row> {
protected:
    void enter(State state) {
        switch (state) {
        case State::NoVideo:
            break;
        case State::NoVideoFullScreen:
            ui.toggle_fullscreen();
            break;
        case State::Loading:
            ui.open_video(media());
            ASSERT_TRUE(ui.session().loading());
            break;
        case State::Ready:
            open_ready();
            break;
        case State::ReadyFullScreen:
            open_ready();
            ui.toggle_fullscreen();
            break;
        case State::Editing:
            open_ready();
            ui.start_note();
            ASSERT_TRUE(ui.draft().has_value());
            break;
        case State::EditingFullScreen:
            open_ready();
            ui.toggle_fullscreen();
            ui.start_note();
            ASSERT_TRUE(ui.draft().has_value());
            break;
        }
    }
};

TEST_P(KeyRow, DoesWhatTheTableSays) {
    const Row& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(enter(row.state));
    if (row.clipboard != nullptr) {
        QGuiApplication::clipboard()->setText(utf8(row.clipboard));
    }
    auto* probe = new KeyProbe(window->centralWidget());
    probe->setFocus();
    const bool full_screen = window->isFullScreen();
    const bool editing = ui.draft().has_value();
    fake.clear_log();

    BoxAnswers answers;
    press(probe, row.key, row.modifiers, utf8(row.text));

    std::vector<std::pair<int, QString>> reached;
    if (row.passed) {
        reached.emplace_back(row.key, utf8(row.text));
    }
    EXPECT_EQ(probe->keys, reached);
    EXPECT_EQ(sent(), row.sent);
    EXPECT_EQ(window->isFullScreen(), full_screen != (row.effect == Effect::FullScreenToggled));
    EXPECT_EQ(answers.other_windows, row.effect == Effect::OpenDialog
                                         ? std::vector<QString>{utf8("Ouvrir une vidéo")}
                                         : std::vector<QString>{});
    EXPECT_TRUE(answers.seen.empty());
    switch (row.effect) {
    case Effect::EditorClosed:
        EXPECT_FALSE(ui.draft().has_value());
        EXPECT_TRUE(ui.editor()->isHidden());
        break;
    case Effect::EditorOpened:
        ASSERT_TRUE(ui.draft().has_value());
        EXPECT_TRUE(ui.editor()->isVisible());
        EXPECT_EQ(ui.editor()->input()->toPlainText(), utf8(row.note));
        EXPECT_EQ(ui.editor()->input()->textCursor().position(),
                  ui.editor()->input()->document()->characterCount() - 1);
        break;
    case Effect::GoToOpened:
        EXPECT_TRUE(ui.transport().go_to_field()->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), ui.transport().go_to_field());
        break;
    default:
        EXPECT_EQ(ui.draft().has_value(), editing);
        break;
    }
    if (row.effect != Effect::GoToOpened) {
        EXPECT_TRUE(ui.transport().go_to_field()->isHidden());
    }
    // Nothing was written into the journal by any key.
    EXPECT_FALSE(std::filesystem::exists(journal_path()));
}

INSTANTIATE_TEST_SUITE_P(Rows, KeyRow, ::testing::ValuesIn(ROWS),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

class Keys : public NotesWindow {
protected:
    // A ready video of 125.4 s at 25 fps, paused at 12.48 s.
    Keys() {
        open_ready();
        fake.script("property time-pos 12.48");
        fake.clear_log();
    }
};

TEST_F(Keys, TypingALetterPausesAndOpensANewNoteWithIt) {
    ui.play()->setFocus();
    type(ui.play(), Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));

    EXPECT_EQ(sent(), PAUSE);
    ASSERT_TRUE(ui.draft().has_value());
    EXPECT_DOUBLE_EQ(ui.draft()->position, 12.48);
    EXPECT_FALSE(ui.draft()->original.has_value());
    EXPECT_EQ(ui.editor_title()->text(), QStringLiteral("Nouvelle note"));
    EXPECT_EQ(ui.editor_time()->text(), QStringLiteral("00:00:12:12"));
    EXPECT_EQ(ui.editor()->input()->toPlainText(), QStringLiteral("x"));
    EXPECT_EQ(ui.editor()->input()->textCursor().position(), 1);
    EXPECT_EQ(QApplication::focusWidget(), ui.editor()->input());
    // The play button was not pressed by the key.
    EXPECT_EQ(ui.play()->text(), QStringLiteral("▶  Enregistrer et lire"));

    // Held, the letter repeats into the text box.
    for (int i = 0; i < 3; ++i) {
        press(ui.editor()->input(), Qt::Key_X, Qt::NoModifier, QStringLiteral("x"), true);
    }
    EXPECT_EQ(ui.editor()->input()->toPlainText(), QStringLiteral("xxxx"));
    EXPECT_EQ(sent(), PAUSE);

    // Escape at once asks before dropping it.
    BoxAnswers answers({KEEP});
    type(ui.editor()->input(), Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
    ASSERT_EQ(answers.seen.size(), 1U);
    EXPECT_EQ(answers.seen[0].text, ASK);
    EXPECT_EQ(ui.editor()->input()->toPlainText(), QStringLiteral("xxxx"));
}

TEST_F(Keys, ThroughTheNativeWindowTheCharacterIsInsertedOnce) {
    // The toolkit hands the key to the window object first, which is no widget.
    ui.play()->setFocus();
    QTest::keyClick(window->windowHandle(), Qt::Key_Z, Qt::NoModifier);
    ASSERT_TRUE(ui.draft().has_value());
    EXPECT_EQ(ui.editor()->input()->toPlainText(), QStringLiteral("z"));
}

TEST_F(Keys, WhichTextsStartANote) {
    struct Case {
        const char* text;
        bool starts;
    };
    const Case cases[] = {
        {"a", true},
        {"é", true},
        {"5", true},
        {"?", true},
        {"€", true},
        {"😀", true},                // a surrogate pair, So
        {"\xF0\x9D\x90\x80", true}, // U+1D400, a letter outside the BMP
        {" a", true},               // plain spaces may go with a visible character
        {"a b", true},
        {"^", true},
        {"\xCC\x81", true}, // a combining accent (Mn)
        {" ", false},
        {"  ", false},
        {"\t", false},
        {"\r", false},
        {"\n", false},
        {"\x1b", false},
        {"\x7f", false},
        {"\xC2\xA0", false},     // no-break space (Zs)
        {"a\xC2\xA0", false},    // every character must be printable
        {"\xE3\x80\x80", false}, // ideographic space (Zs)
        {"\xE2\x80\x8B", false}, // zero-width space (Cf)
        {"\xE2\x80\xA8", false}, // line separator (Zl)
        {"\xE2\x80\xA9", false}, // paragraph separator (Zp)
        {"\xEE\x80\x80", false}, // private use (Co)
        {"\xCD\xB8", false},     // U+0378, unassigned (Cn)
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto* probe = new KeyProbe(window->centralWidget());
        probe->setFocus();
        fake.clear_log();
        type(probe, Qt::Key_A, Qt::NoModifier, utf8(c.text));
        EXPECT_EQ(ui.draft().has_value(), c.starts);
        EXPECT_EQ(probe->keys.empty(), c.starts);
        if (ui.draft().has_value()) {
            EXPECT_EQ(ui.editor()->input()->toPlainText(), utf8(c.text));
            ui.editor()->input()->clear();
            ui.editor()->cancel();
        }
        delete probe;
    }
    // Lone surrogates are no characters: the high half alone, and the low half alone.
    for (const char16_t half : {u'\xD83D', u'\xDE00'}) {
        auto* probe = new KeyProbe(window->centralWidget());
        probe->setFocus();
        type(probe, Qt::Key_A, Qt::NoModifier, QString(QChar(half)));
        EXPECT_FALSE(ui.draft().has_value());
        EXPECT_EQ(probe->keys.size(), 1U);
        delete probe;
    }
}

TEST_F(Keys, HoldingSpaceTogglesOnce) {
    ui.play()->setFocus();
    press(ui.play(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    for (int i = 0; i < 5; ++i) {
        press(ui.play(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    }
    QTest::sendKeyEvent(QTest::Release, ui.play(), Qt::Key_Space, QStringLiteral(" "),
                        Qt::NoModifier);
    EXPECT_EQ(sent(), PLAY);
}

TEST_F(Keys, ArrowsOnTheSliderMoveItOneStep) {
    ui.transport().slider()->setValue(50000);
    ui.transport().slider()->setFocus();
    fake.clear_log();
    type(ui.transport().slider(), Qt::Key_Left);
    EXPECT_EQ(ui.transport().slider()->value(), 49999);
    type(ui.transport().slider(), Qt::Key_Right);
    type(ui.transport().slider(), Qt::Key_Right);
    EXPECT_EQ(ui.transport().slider()->value(), 50001);
    // Each step seeks to the start of the frame there (all three positions lie
    // in frame 1567 at 25 fps, from 62.68 s); no relative seek.
    EXPECT_EQ(sent(), (Sent{"command seek 62.680000000 absolute+exact",
                            "command seek 62.680000000 absolute+exact",
                            "command seek 62.680000000 absolute+exact"}));
    // Ctrl+arrows step frames whatever the receiver.
    fake.clear_log();
    type(ui.transport().slider(), Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(ui.transport().slider()->value(), 50001);
    EXPECT_EQ(sent(), (Sent{"command frame-back-step"}));
}

TEST_F(Keys, AClickOnTheTimelineLeavesTheArrowsToTheRelativeSeeks) {
    ui.play()->setFocus();
    const QPoint groove(ui.transport().slider()->width() * 3 / 4,
                        ui.transport().slider()->height() / 2);
    QTest::mouseClick(ui.transport().slider(), Qt::LeftButton, {}, groove);
    ASSERT_GT(ui.transport().slider()->value(), 60000) << "the click seeks there";
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_NE(focus, ui.transport().slider()) << "the timeline took the focus from the click";
    fake.clear_log();
    type(focus, Qt::Key_Left);
    type(focus, Qt::Key_Right);
    type(focus, Qt::Key_Left, Qt::ShiftModifier);
    type(focus, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(sent(), (Sent{"command seek -5 relative+exact", "command seek 5 relative+exact",
                            "command seek -1 relative+exact", "command seek 1 relative+exact"}));
    // A drag of the handle leaves the focus where it was too.
    QStyleOptionSlider option;
    option.initFrom(ui.transport().slider());
    option.minimum = ui.transport().slider()->minimum();
    option.maximum = ui.transport().slider()->maximum();
    option.sliderPosition = ui.transport().slider()->sliderPosition();
    option.orientation = Qt::Horizontal;
    const QRect handle = ui.transport().slider()->style()->subControlRect(
        QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, ui.transport().slider());
    QTest::mousePress(ui.transport().slider(), Qt::LeftButton, {}, handle.center());
    QTest::mouseRelease(ui.transport().slider(), Qt::LeftButton, {}, handle.center());
    EXPECT_EQ(QApplication::focusWidget(), focus);
}

TEST_F(Keys, ArrowsOnAButtonSeekFiveSeconds) {
    for (QPushButton* button : {ui.play(), ui.navigation()[2], ui.new_button()}) {
        SCOPED_TRACE(button->text().toStdString());
        button->setFocus();
        fake.clear_log();
        type(button, Qt::Key_Left);
        type(button, Qt::Key_Right);
        type(button, Qt::Key_Right, Qt::ShiftModifier);
        EXPECT_EQ(sent(), (Sent{"command seek -5 relative+exact", "command seek 5 relative+exact",
                                "command seek 1 relative+exact"}));
        EXPECT_EQ(QApplication::focusWidget(), button);
    }
}

TEST_F(Keys, InTheNotesListArrowsBrowseAndCtrlArrowsStep) {
    Journal journal = other();
    journal.save("premier", 10);
    journal.save("deuxième", 20);
    journal.save("troisième", 30);
    ui.notes_button()->click();
    ASSERT_EQ(ui.notes().count(), 3);
    ui.notes().list()->setFocus();
    ui.notes().set_current_row(0);
    fake.clear_log();

    type(ui.notes().list(), Qt::Key_Down);
    type(ui.notes().list(), Qt::Key_Down);
    type(ui.notes().list(), Qt::Key_Up);
    EXPECT_EQ(ui.notes().current_row(), 1);
    EXPECT_EQ(ui.notes().preview()->toPlainText(), QStringLiteral("deuxième"));
    // Browsing only previews.
    EXPECT_EQ(sent(), Sent{});

    type(ui.notes().list(), Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(sent(), (Sent{"command frame-back-step"}));
    EXPECT_EQ(ui.notes().current_row(), 1);

    // Return activates the note: it pauses and seeks there.
    fake.clear_log();
    type(ui.notes().list(), Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_EQ(sent(), (Sent{"set pause yes", "command seek 20.000000000 absolute+exact"}));
    EXPECT_FALSE(ui.draft().has_value());

    // Space is the play key here too; letters start a note.
    fake.clear_log();
    type(ui.notes().list(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_EQ(sent(), PLAY);
    EXPECT_EQ(ui.notes().current_row(), 1);
}

TEST_F(Keys, ArrowsAimedAtTheListAndThePreviewAreTheirs) {
    Journal journal = other();
    journal.save("Une note", 10);
    ui.notes_button()->click();
    ui.notes().set_current_row(0);
    for (QWidget* widget :
         std::initializer_list<QWidget*>{ui.notes().preview(), ui.notes().list()}) {
        SCOPED_TRACE(widget->metaObject()->className());
        widget->setFocus();
        KeyWitness witness(widget);
        fake.clear_log();
        press(widget, Qt::Key_Right, Qt::NoModifier, {});
        press(widget, Qt::Key_Left, Qt::ShiftModifier, {});
        EXPECT_EQ(witness.keys, (std::vector<int>{Qt::Key_Right, Qt::Key_Left}));
        if (widget == ui.notes().preview()) {
            // The read-only preview scrolls with them.
            EXPECT_EQ(sent(), Sent{});
        } else {
            // A one-column list leaves them unhandled: delivered on to the panel,
            // they are filtered again there and seek.
            EXPECT_EQ(sent(),
                      (Sent{"command seek 5 relative+exact", "command seek -1 relative+exact"}));
            EXPECT_EQ(ui.notes().current_row(), 0);
        }
    }
}

TEST_F(Keys, EscapeInFullScreenGoesToTheNoteFirst) {
    ui.toggle_fullscreen();
    ASSERT_TRUE(window->isFullScreen());
    type(ui.play(), Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    ASSERT_TRUE(ui.draft().has_value());

    // A changed note: Escape asks, and the window stays in full screen.
    {
        BoxAnswers answers({KEEP});
        type(ui.editor()->input(), Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
        EXPECT_EQ(answers.seen.size(), 1U);
    }
    EXPECT_TRUE(ui.draft().has_value());
    EXPECT_TRUE(window->isFullScreen());

    // Erased, it closes at once; the next Escape leaves full screen.
    ui.editor()->input()->clear();
    BoxAnswers none;
    type(ui.editor()->input(), Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
    EXPECT_FALSE(ui.draft().has_value());
    EXPECT_TRUE(window->isFullScreen());
    EXPECT_EQ(window->focusWidget(), ui.play());
    type(ui.play(), Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
    EXPECT_FALSE(window->isFullScreen());
    EXPECT_TRUE(none.seen.empty());
}

TEST_F(Keys, ReturnMakesALineAndCtrlReturnSavesAndPlays) {
    ui.play()->setFocus();
    type(ui.play(), Qt::Key_L, Qt::ShiftModifier, QStringLiteral("L"));
    for (const char* text : {"e", " ", "l", "o", "g", "o"}) {
        type(ui.editor()->input(), Qt::Key_A, Qt::NoModifier, utf8(text));
    }
    type(ui.editor()->input(), Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    type(ui.editor()->input(), Qt::Key_T, Qt::NoModifier, QStringLiteral("t"));
    EXPECT_EQ(ui.editor()->input()->toPlainText(), QStringLiteral("Le logo\nt"));
    fake.clear_log();

    type(ui.editor()->input(), Qt::Key_Return, Qt::ControlModifier, QStringLiteral("\r"));
    EXPECT_FALSE(ui.draft().has_value());
    EXPECT_EQ(sent(), PLAY);
    const std::vector<Note> notes = other().read();
    ASSERT_EQ(notes.size(), 1U);
    EXPECT_EQ(notes[0].text, "Le logo\nt");
    EXPECT_DOUBLE_EQ(notes[0].seconds, 12.48);
}

TEST_F(Keys, KeysInABoxActOnlyOnTheBox) {
    ui.play()->setFocus();
    type(ui.play(), Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    ASSERT_TRUE(ui.draft().has_value());
    fake.clear_log();

    // In the confirmation box: letters, F11, Ctrl+N, Ctrl+O and arrows are the
    // box's; then Escape there keeps writing.
    {
        BoxAnswers answers({std::function<void(QWidget*)>([&](QWidget* box) {
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            EXPECT_EQ(focus->window(), box);
            type(focus, Qt::Key_Y, Qt::NoModifier, QStringLiteral("y"));
            type(focus, Qt::Key_F11);
            type(focus, Qt::Key_N, Qt::ControlModifier, QStringLiteral("\x0e"));
            type(focus, Qt::Key_Left);
            EXPECT_TRUE(box->isVisible());
            type(QApplication::focusWidget(), Qt::Key_Escape, Qt::NoModifier,
                 QStringLiteral("\x1b"));
            EXPECT_FALSE(box->isVisible());
        })});
        ui.editor()->cancel();

        ASSERT_EQ(answers.seen.size(), 1U);
        EXPECT_FALSE(window->isFullScreen());
        EXPECT_EQ(sent(), Sent{});
        ASSERT_TRUE(ui.draft().has_value());
        EXPECT_EQ(ui.editor()->input()->toPlainText(), QStringLiteral("x"));
        EXPECT_TRUE(answers.other_windows.empty());
    }

    // In a warning box as well: Space there presses the box's button only.
    ui.editor()->input()->clear();
    BoxAnswers warning({std::function<void(QWidget*)>([&](QWidget* box) {
        type(QApplication::focusWidget(), Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"));
        EXPECT_TRUE(box->isVisible());
        type(QApplication::focusWidget(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        EXPECT_FALSE(box->isVisible());
    })});
    ui.editor()->save(false);
    ASSERT_EQ(warning.seen.size(), 1U);
    EXPECT_EQ(warning.seen[0].title, KEPT);
    EXPECT_EQ(sent(), Sent{});
    EXPECT_TRUE(ui.draft().has_value());
    EXPECT_EQ(ui.editor()->input()->toPlainText(), QString());
}

} // namespace
} // namespace ormel::test
