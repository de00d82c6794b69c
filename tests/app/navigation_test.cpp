// Finding one's way, through the real window over the fake libmpv: the notes'
// ticks on the timeline with their tooltips and clicks, the next and previous
// note, Home and End, the go-to field, the clock on the file's own timecode,
// and the journal followed live while a second process saves.

#include "journal/errors.h"
#include "tests/app/notes_support.h"
#include "tests/support/contrast.h"
#include "view/style.h"

#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QToolTip>
#include <algorithm>
#include <chrono>
#include <cstring>

namespace ormel::test {
namespace {

using Sent = std::vector<std::string>;
const std::string TOOL = ORMEL_JOURNAL_TOOL;
const QString TAIL =
    QStringLiteral("   ·   Tapez pour annoter   ·   Espace pour lire ou mettre en pause");

QString utf8(const char* text) {
    return QString::fromUtf8(text);
}

// 125.4 s at 25 fps, paused at `position`.
std::string at_25(const std::string& position) {
    return "property duration 125.4\nproperty container-fps 25\n"
           "property video-out-params/aspect 1.777778\nproperty time-pos " +
           position + "\nproperty pause yes\n";
}

// 125.4 s at 29.97 fps declaring the start 01:00:05;12, paused at the start.
const std::string NTSC_FROM_01_00_05_12 =
    "property duration 125.4\nproperty container-fps 29.97002997002997\n"
    "property video-out-params/aspect 1.777778\nproperty time-pos 0\nproperty pause yes\n"
    "property metadata/by-key/timecode 01:00:05;12\n";

class Navigation : public NotesWindow {
protected:
    // Three notes: two at 10 s ("Logo trop tôt" on two lines, then "Son"), one at
    // 62.5 s, which lies in frame 1562 (from 62.48 s); a ready video paused at 12.48 s.
    void three_notes(const std::string& position = "12.48") {
        Journal journal = other();
        journal.save("Logo trop tôt\nà reprendre", 10);
        journal.save("Son", 10);
        journal.save("Fondu trop long", 62.5);
        open_ready(at_25(position));
        ASSERT_EQ(ui.notes().count(), 3);
        fake.clear_log();
    }

    QPoint tick_point(std::size_t index) const {
        const TimelineMarker& marker = ui.transport().slider()->markers().at(index);
        return {ui.transport().slider()->x_of_value(marker.value),
                ui.transport().slider()->height() / 2};
    }

    // The tooltip that resting the pointer there shows.
    QString tooltip_at(QPoint point) {
        QHelpEvent help(QEvent::ToolTip, point, ui.transport().slider()->mapToGlobal(point));
        QApplication::sendEvent(ui.transport().slider(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }

    // Presses a key on the focused widget, as the keyboard would.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
             const QString& text = {}) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        type(focus, key, modifiers, text);
    }

    // Opens the go-to field with Ctrl+G, types `text` into it and presses Return.
    void go_to(const QString& text) {
        ui.play()->setFocus();
        key(Qt::Key_G, Qt::ControlModifier, QStringLiteral("\x07"));
        ASSERT_TRUE(ui.transport().go_to_field()->isVisible());
        ASSERT_EQ(QApplication::focusWidget(), ui.transport().go_to_field());
        key(Qt::Key_Backspace); // the clock's time, selected, goes
        ASSERT_EQ(ui.transport().go_to_field()->text(), QString());
        QTest::keyClicks(ui.transport().go_to_field(), text);
        key(Qt::Key_Return);
    }
};

TEST_F(Navigation, EachPositionOfNotesIsOneTickWithItsTooltip) {
    ASSERT_NO_FATAL_FAILURE(three_notes());
    const std::vector<TimelineMarker>& markers = ui.transport().slider()->markers();
    ASSERT_EQ(markers.size(), 2U);
    EXPECT_EQ(markers[0].value, 7974); // 10 / 125.4 of the way
    EXPECT_EQ(markers[0].row, 0);
    EXPECT_EQ(markers[0].tip, utf8("00:00:10:00   Logo trop tôt\nSon"));
    EXPECT_EQ(markers[1].value, 49841);
    EXPECT_EQ(markers[1].row, 2);
    EXPECT_EQ(markers[1].tip, utf8("00:01:02:12   Fondu trop long"));

    EXPECT_EQ(tooltip_at(tick_point(1)), literal_tooltip(markers[1].tip));
    EXPECT_EQ(tooltip_at(tick_point(0) + QPoint(3, 0)), literal_tooltip(markers[0].tip));
    EXPECT_EQ(literal_tooltip(markers[0].tip),
              utf8("<p style=\"white-space:pre\">00:00:10:00   Logo trop tôt<br>Son</p>"));
    // Away from the ticks the timeline names its keys.
    const QString own = tooltip_at(QPoint(ui.transport().slider()->width() * 3 / 4, 2));
    EXPECT_TRUE(own.contains(utf8("Maj+↓"))) << own.toStdString();
    EXPECT_TRUE(own.contains(utf8("Origine"))) << own.toStdString();
    EXPECT_TRUE(own.contains(utf8("Fin"))) << own.toStdString();
    QToolTip::hideText();
}

TEST_F(Navigation, ATicksTooltipShowsTheTextAsWritten) {
    other().save("<b>Logo</b> & titre", 10);
    other().save("\n  \n" + std::string(100, 'x') + "\nsuite", 20);
    open_ready(at_25("0"));
    const std::vector<TimelineMarker>& markers = ui.transport().slider()->markers();
    ASSERT_EQ(markers.size(), 2U);
    EXPECT_EQ(markers[0].tip, utf8("00:00:10:00   <b>Logo</b> & titre"));
    EXPECT_EQ(tooltip_at(tick_point(0)),
              utf8("<p style=\"white-space:pre\">00:00:10:00   &lt;b&gt;Logo&lt;/b&gt; &amp; "
                   "titre</p>"));
    // The first line that is not blank, cut when long.
    EXPECT_EQ(markers[1].tip, utf8("00:00:20:00   ") + QString(80, QLatin1Char('x')) + utf8("…"));
    QToolTip::hideText();

    // Without a duration there is no scale to put ticks on.
    open_ready("property duration 0\nproperty container-fps 25\nproperty time-pos 0\n");
    EXPECT_TRUE(ui.transport().slider()->markers().empty());
}

TEST_F(Navigation, TicksAreDrawnInTheAccentColourAlsoWhileDisabled) {
    ASSERT_NO_FATAL_FAILURE(three_notes());
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        if (!enabled) {
            ui.start_note(); // the timeline is disabled while a note is written
            ASSERT_FALSE(ui.transport().slider()->isEnabled());
        }
        const QImage image = ui.transport().slider()->grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        const QPoint tick = tick_point(1);
        // Above the groove, where nothing else is drawn.
        const QPoint above(qRound(tick.x() * ratio),
                           qRound((ui.transport().slider()->height() / 2.0 - 5) * ratio));
        EXPECT_EQ(image.pixelColor(above).rgb(), marker_colour().rgb());
        const QPoint beside(qRound((tick.x() + 20) * ratio), above.y());
        EXPECT_NE(image.pixelColor(beside).rgb(), marker_colour().rgb());
    }
}

// The ticks as the eye sees them: each one against the part of the groove, or
// the handle, that it crosses, pixel beside pixel on the rendered timeline.
class ThemedNavigation : public Navigation {
protected:
    static void SetUpTestSuite() {
        QApplication::setStyle(QStringLiteral("Fusion"));
        qApp->setStyleSheet(STYLE);
    }
    static void TearDownTestSuite() { qApp->setStyleSheet({}); }
};

TEST_F(ThemedNavigation, TicksStandOutOnBothPartsOfTheGrooveAndUnderTheHandle) {
    ASSERT_NO_FATAL_FAILURE(three_notes("30"));
    Timeline* slider = ui.transport().slider();
    struct Seen {
        const char* where;
        std::string position;
        std::size_t tick;
        int beside; // pixels from the tick to the colour it is judged against
    };
    const Seen cases[] = {
        {"played groove", "30", 0, 6},
        {"unplayed groove", "30", 1, 6},
        {"handle", "62.48", 1, 4},
    };
    for (const Seen& seen : cases) {
        SCOPED_TRACE(seen.where);
        open_ready(at_25(seen.position));
        const QImage image = slider->grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        const int centre = slider->groove_rect().center().y();
        const int row = qRound(centre * ratio);
        const int x = slider->x_of_value(slider->markers().at(seen.tick).value);
        const QColor tick = image.pixelColor(qRound(x * ratio), row);
        const QColor ground = image.pixelColor(qRound((x + seen.beside) * ratio), row);
        if (std::string(seen.where) == "handle") {
            ASSERT_TRUE(slider->handle_rect().contains(x + seen.beside, centre));
        }
        EXPECT_GE(contrast(tick, ground), 3.0)
            << tick.name().toStdString() << " on " << ground.name().toStdString();
    }
}

// The loop's band over the timeline, judged as the ticks are: against the part
// of the groove beside it, played and unplayed, and unlike the ticks.
TEST_F(ThemedNavigation, TheLoopsBandStandsOutOnBothPartsOfTheGroove) {
    open_ready(at_25("60"));
    fake.clear_log();
    ASSERT_TRUE(ui.session().mark_loop_in(30.01));
    ASSERT_TRUE(ui.session().mark_loop_out(90));
    // Handed to libmpv once both ends are known: the in frame's start and the
    // middle of the out frame.
    EXPECT_EQ(sent(), (Sent{"set ab-loop-a no", "set ab-loop-b no", "set ab-loop-a 30.000000",
                            "set ab-loop-b 90.020000"}));
    Timeline* slider = ui.transport().slider();
    ASSERT_TRUE(slider->band().has_value());
    struct Seen {
        const char* where;
        double band;   // a position inside the band
        double ground; // one on the same part of the groove, outside it
    };
    const Seen cases[] = {{"played groove", 45, 15}, {"unplayed groove", 75, 110}};
    const QImage image = slider->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    const int row = qRound(slider->groove_rect().center().y() * ratio);
    const auto pixel = [&](double seconds) {
        const int x = slider->x_of_value(ui.transport().slider_value(seconds));
        return image.pixelColor(qRound(x * ratio), row);
    };
    for (const Seen& seen : cases) {
        SCOPED_TRACE(seen.where);
        const QColor band = pixel(seen.band);
        const QColor ground = pixel(seen.ground);
        EXPECT_GE(contrast(band, ground), 3.0)
            << band.name().toStdString() << " on " << ground.name().toStdString();
        EXPECT_NE(band.rgb(), marker_colour().rgb());
        EXPECT_NE(band.rgb(), marker_on_accent_colour().rgb());
    }

    fake.clear_log();
    ui.session().clear_loop();
    EXPECT_EQ(sent(), (Sent{"set ab-loop-a no", "set ab-loop-b no"}));
    EXPECT_FALSE(slider->band().has_value());

    // A file opened again starts without a loop.
    ASSERT_TRUE(ui.session().mark_loop_in(30));
    ASSERT_TRUE(ui.session().mark_loop_out(90));
    open_ready(at_25("60"));
    EXPECT_FALSE(ui.session().loop_in().has_value() || ui.session().loop_out().has_value());
    EXPECT_FALSE(slider->band().has_value());
}

TEST_F(Navigation, AClickOnATickGoesToItsNoteAsTheListDoes) {
    ASSERT_NO_FATAL_FAILURE(three_notes());
    QTest::mouseClick(ui.transport().slider(), Qt::LeftButton, {}, tick_point(1));
    EXPECT_EQ(sent(), (Sent{"set pause yes", "command seek 62.480000000 absolute+exact"}));
    EXPECT_EQ(ui.notes().current_row(), 2);
    EXPECT_EQ(ui.notes().preview()->toPlainText(), QStringLiteral("Fondu trop long"));

    // Several notes at one tick: the first of them.
    fake.clear_log();
    QTest::mouseClick(ui.transport().slider(), Qt::LeftButton, {}, tick_point(0) + QPoint(-2, 0));
    EXPECT_EQ(sent(), (Sent{"set pause yes", "command seek 10.000000000 absolute+exact"}));
    EXPECT_EQ(ui.notes().current_row(), 0);

    // The pointer becomes a hand over a tick only.
    QTest::mouseMove(ui.transport().slider(), tick_point(1) + QPoint(40, 0));
    EXPECT_EQ(ui.transport().slider()->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseMove(ui.transport().slider(), tick_point(1) + QPoint(0, -3));
    EXPECT_EQ(ui.transport().slider()->cursor().shape(), Qt::PointingHandCursor);

    // Away from the ticks the groove still seeks where it is pressed.
    fake.clear_log();
    QTest::mouseClick(
        ui.transport().slider(), Qt::LeftButton, {},
        QPoint(ui.transport().slider()->width() * 3 / 4, ui.transport().slider()->height() / 2));
    ASSERT_EQ(sent().size(), 1U);
    EXPECT_EQ(sent()[0].rfind("command seek 9", 0), 0U) << sent()[0];
}

TEST_F(Navigation, TicksFollowEveryFreshList) {
    ASSERT_NO_FATAL_FAILURE(three_notes());
    ui.notes().set_current_row(2);
    BoxAnswers answers({QStringLiteral("Supprimer")});
    ui.delete_button()->click();
    ASSERT_EQ(ui.transport().slider()->markers().size(), 1U);
    EXPECT_EQ(ui.transport().slider()->markers()[0].row, 0);

    // Another video: no ticks while it opens.
    fake.script("on command:loadfile event 8");
    ui.open_video(media("other.mxf"));
    EXPECT_TRUE(ui.transport().slider()->markers().empty());
}

TEST_F(Navigation, ShiftDownAndShiftUpGoToTheNextAndPreviousNote) {
    struct Case {
        const char* position;
        Qt::Key key;
        Sent sent; // after the pause
        int row;   // selected afterwards, -1 for none
        const char* status;
    };
    const Case cases[] = {
        {"12.48", Qt::Key_Down, {"command seek 62.480000000 absolute+exact"}, 2, ""},
        {"12.48", Qt::Key_Up, {"command seek 10.000000000 absolute+exact"}, 0, ""},
        {"0", Qt::Key_Down, {"command seek 10.000000000 absolute+exact"}, 0, ""},
        // A note in the frame shown is the current one.
        {"10", Qt::Key_Down, {"command seek 62.480000000 absolute+exact"}, 2, ""},
        {"10.02", Qt::Key_Up, {}, -1, "Aucune note avant cette position."},
        {"62.5", Qt::Key_Up, {"command seek 10.000000000 absolute+exact"}, 0, ""},
        {"62.5", Qt::Key_Down, {}, -1, "Aucune note après cette position."},
        {"100", Qt::Key_Down, {}, -1, "Aucune note après cette position."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.position) + (c.key == Qt::Key_Down ? " down" : " up"));
        other().save("Logo trop tôt\nà reprendre", 10);
        other().save("Son", 10);
        other().save("Fondu trop long", 62.5);
        open_ready(at_25(c.position));
        ui.notes().set_current_row(-1);
        ui.play()->setFocus();
        fake.clear_log();
        key(c.key, Qt::ShiftModifier);
        Sent expected;
        if (!c.sent.empty()) {
            expected.push_back("set pause yes");
            expected.insert(expected.end(), c.sent.begin(), c.sent.end());
        }
        EXPECT_EQ(sent(), expected);
        EXPECT_EQ(ui.notes().current_row(), c.row);
        if (*c.status != 0) {
            EXPECT_EQ(ui.status()->text(), utf8(c.status));
        }
        std::filesystem::remove(journal_path());
    }
}

TEST_F(Navigation, ANoteBetweenTwoFrameStartsIsItsFramesNote) {
    // 10.01 s and 10.03 s lie in frame 250 (10.00 s to 10.04 s): a jump there shows
    // that frame, whose label the notes carry, and from it they are the current ones.
    other().save("Avant", 5);
    other().save("Entre deux images", 10.01);
    other().save("Même image", 10.03);
    struct Case {
        const char* position;
        Qt::Key key;
        const char* seek; // empty: nothing, at an end
        int row;
    };
    const Case cases[] = {
        {"10.04", Qt::Key_Up, "10.000000000", 1},  {"10.04", Qt::Key_Down, "", -1},
        {"10", Qt::Key_Up, "5.000000000", 0},      {"10", Qt::Key_Down, "", -1},
        {"9.96", Qt::Key_Down, "10.000000000", 1}, {"10.08", Qt::Key_Up, "10.000000000", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.position) + (c.key == Qt::Key_Down ? " down" : " up"));
        open_ready(at_25(c.position));
        ui.notes().set_current_row(-1);
        ui.play()->setFocus();
        fake.clear_log();
        key(c.key, Qt::ShiftModifier);
        const Sent expected =
            *c.seek == 0
                ? Sent{}
                : Sent{"set pause yes", std::string("command seek ") + c.seek + " absolute+exact"};
        EXPECT_EQ(sent(), expected);
        EXPECT_EQ(ui.notes().current_row(), c.row);
    }
    // A click in the list, and Ctrl+G with the note's time, go to that frame too.
    ui.notes_button()->click();
    fake.clear_log();
    ui.jump_to_note(2);
    EXPECT_EQ(sent(), (Sent{"set pause yes", "command seek 10.000000000 absolute+exact"}));
    fake.clear_log();
    ASSERT_NO_FATAL_FAILURE(go_to(QStringLiteral("00:00:10.030")));
    EXPECT_EQ(sent(), (Sent{"set pause yes", "command seek 10.000000000 absolute+exact"}));
}

TEST_F(Navigation, NextNoteFromTheListAndWithoutNotes) {
    open_ready(at_25("12.48"));
    ui.play()->setFocus();
    key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(sent(), Sent{});
    EXPECT_EQ(ui.status()->text(), QStringLiteral("Aucune note dans le journal."));

    ASSERT_NO_FATAL_FAILURE(three_notes());
    ui.notes_button()->click();
    ui.notes().set_current_row(0);
    ui.notes().list()->setFocus();
    fake.clear_log();
    key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(sent(), (Sent{"set pause yes", "command seek 62.480000000 absolute+exact"}));
    EXPECT_EQ(ui.notes().current_row(), 2);
}

TEST_F(Navigation, HomeAndEndGoToTheStartAndTheLastFrame) {
    struct Case {
        const char* properties;
        Sent end;
    };
    const Case cases[] = {
        {"property duration 2\nproperty container-fps 25\nproperty time-pos 1\n",
         {"set pause yes", "command seek 1.960000000 absolute+exact"}},
        {"property duration 2.02\nproperty container-fps 25\nproperty time-pos 1\n",
         {"set pause yes", "command seek 2.000000000 absolute+exact"}},
        // At 29.97 the last of 60 frames begins at 59 × 1001 / 30000 s.
        {"property duration 2.002\nproperty container-fps 29.97002997002997\n"
         "property time-pos 1\n",
         {"set pause yes", "command seek 1.968633333 absolute+exact"}},
        // Without a rate, the end itself: libmpv keeps the last frame shown.
        {"property duration 3.5\nunset container-fps\nproperty time-pos 1\n",
         {"set pause yes", "command seek 3.500000000 absolute+exact"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.properties);
        open_ready(c.properties);
        ui.play()->setFocus();
        fake.clear_log();
        key(Qt::Key_End);
        EXPECT_EQ(sent(), c.end);
        fake.clear_log();
        key(Qt::Key_Home);
        EXPECT_EQ(sent(), Sent{"command seek 0.000000000 absolute+exact"});
    }

    // The list keeps Home and End for its first and last notes.
    ASSERT_NO_FATAL_FAILURE(three_notes());
    ui.notes_button()->click();
    ui.notes().set_current_row(0);
    ui.notes().list()->setFocus();
    fake.clear_log();
    key(Qt::Key_End);
    EXPECT_EQ(ui.notes().current_row(), 2);
    EXPECT_EQ(sent(), Sent{});
}

TEST_F(Navigation, TheGoToFieldSeeksExactlyWhereTold) {
    struct Case {
        const char* typed;
        const char* seek; // empty: refused with `message`
        const char* message;
    };
    const Case at_25_cases[] = {
        {"00:01:02:12", "62.480000000", ""},
        {"  00:01:02:12 ", "62.480000000", ""},
        {"0:00:10:00", "10.000000000", ""},
        // A time goes to the start of the frame that holds it.
        {"00:00:10.5", "10.480000000", ""},
        {"00:00:10,25", "10.240000000", ""},
        {"00:00:10.04", "10.040000000", ""},
        {"250", "10.000000000", ""},
        {"00:00:00:00", "0.000000000", ""},
        {"00:02:05:10", "", "Ce temps dépasse la fin de la vidéo (00:02:05)."},
        {"00:00:10:25", "", "À 25 images par seconde, les images vont de 00 à 24."},
        {"00:61:00:00", "", "Les minutes et les secondes vont de 00 à 59."},
        {"douze", "",
         "Temps illisible « douze » : saisissez HH:MM:SS:II, HH:MM:SS.mmm ou un "
         "nombre d’images."},
        {"", "",
         "Temps illisible «  » : saisissez HH:MM:SS:II, HH:MM:SS.mmm ou un nombre "
         "d’images."},
    };
    open_ready(at_25("12.48"));
    for (const Case& c : at_25_cases) {
        SCOPED_TRACE(c.typed);
        fake.clear_log();
        ASSERT_NO_FATAL_FAILURE(go_to(utf8(c.typed)));
        if (*c.seek != 0) {
            EXPECT_EQ(sent(), (Sent{"set pause yes",
                                    std::string("command seek ") + c.seek + " absolute+exact"}));
            EXPECT_TRUE(ui.transport().go_to_field()->isHidden());
            EXPECT_NE(QApplication::focusWidget(), ui.transport().go_to_field());
        } else {
            EXPECT_EQ(sent(), Sent{});
            EXPECT_EQ(ui.status()->text(), utf8(c.message));
            // Left open to correct it; Escape closes it.
            EXPECT_TRUE(ui.transport().go_to_field()->isVisible());
            key(Qt::Key_Escape);
            EXPECT_TRUE(ui.transport().go_to_field()->isHidden());
        }
        EXPECT_FALSE(ui.draft().has_value());
    }
}

TEST_F(Navigation, AMessageStaysUntilTheNextActionSucceedsOrItsTimeRunsOut) {
    // The theme, for the field's border.
    struct Themed {
        Themed() { qApp->setStyleSheet(STYLE); }
        ~Themed() { qApp->setStyleSheet({}); }
    } themed;
    const QString ready = QStringLiteral("25 i/s · NDF") + TAIL;
    const QString unreadable = utf8("Temps illisible « -5 » : saisissez HH:MM:SS:II, "
                                    "HH:MM:SS.mmm ou un nombre d’images.");
    // The colour at the middle of the go-to field's left border.
    const auto border = [this] {
        QLineEdit* field = ui.transport().go_to_field();
        return field->grab().toImage().pixelColor(0, field->height() / 2);
    };
    const QColor warning(0xf1, 0xc5, 0x68);
    ASSERT_NO_FATAL_FAILURE(three_notes("5"));
    ASSERT_EQ(ui.status()->text(), ready);

    enum class Refusal { GoTo, NoNoteBefore };
    enum class Clear { GoTo, Arrow, Step, Home, Timeout };
    struct Case {
        Refusal refusal;
        Clear clear;
    };
    const Case cases[] = {
        {Refusal::GoTo, Clear::GoTo},         {Refusal::GoTo, Clear::Timeout},
        {Refusal::GoTo, Clear::Arrow},        {Refusal::NoNoteBefore, Clear::Arrow},
        {Refusal::NoNoteBefore, Clear::Step}, {Refusal::NoNoteBefore, Clear::Home},
        {Refusal::NoNoteBefore, Clear::GoTo}, {Refusal::NoNoteBefore, Clear::Timeout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.refusal) * 10 + static_cast<int>(c.clear));
        if (c.refusal == Refusal::GoTo) {
            ASSERT_NO_FATAL_FAILURE(go_to(QStringLiteral("-5")));
            EXPECT_EQ(ui.status()->text(), unreadable);
            // Shown at the field too, until what it holds is changed.
            ASSERT_TRUE(ui.transport().go_to_field()->isVisible());
            EXPECT_EQ(border(), warning);
            // Closing the field leaves the message.
            key(Qt::Key_Escape);
            EXPECT_EQ(ui.status()->text(), unreadable);
        } else {
            // Refused twice: the second refusal leaves it too.
            for (int press = 0; press < 2; ++press) {
                ui.play()->setFocus();
                key(Qt::Key_Up, Qt::ShiftModifier);
                EXPECT_EQ(ui.status()->text(), QStringLiteral("Aucune note avant cette position."));
            }
        }
        ui.play()->setFocus();
        switch (c.clear) {
        case Clear::GoTo:
            ASSERT_NO_FATAL_FAILURE(go_to(QStringLiteral("00:00:02:00")));
            EXPECT_TRUE(ui.transport().go_to_field()->isHidden());
            break;
        case Clear::Arrow:
            key(Qt::Key_Right);
            break;
        case Clear::Step:
            key(Qt::Key_Right, Qt::ControlModifier);
            break;
        case Clear::Home:
            key(Qt::Key_Home);
            break;
        case Clear::Timeout:
            EXPECT_TRUE(ui.run_out_message_time());
            break;
        }
        EXPECT_EQ(ui.status()->text(), ready);
        EXPECT_FALSE(ui.run_out_message_time());
    }

    // A refused field is marked until it is corrected, and opens unmarked.
    ASSERT_NO_FATAL_FAILURE(go_to(QStringLiteral("-5")));
    const QColor refused = border();
    EXPECT_EQ(refused, warning);
    key(Qt::Key_Backspace);
    EXPECT_NE(border(), warning);
    ASSERT_NO_FATAL_FAILURE(go_to(QStringLiteral("-5")));
    key(Qt::Key_Escape);
    ui.play()->setFocus();
    key(Qt::Key_G, Qt::ControlModifier, QStringLiteral("\x07"));
    EXPECT_NE(border(), warning);
}

TEST_F(Navigation, DropFrameLabelsThatDoNotExistAreRefused) {
    open_ready("property duration 700\nproperty container-fps 29.97002997002997\n"
               "property time-pos 0\nproperty pause yes\n");
    ASSERT_TRUE(ui.drop_frame());
    const std::pair<const char*, const char*> cases[] = {
        {"00:01:00;02", "command seek 60.060000000 absolute+exact"},
        {"00:10:00;00", "command seek 599.999400000 absolute+exact"},
        {"00:00:01;00", "command seek 1.001000000 absolute+exact"},
        {"00:01:00;00", ""},
        {"00:01:00;01", ""},
    };
    for (const auto& [typed, seek] : cases) {
        SCOPED_TRACE(typed);
        fake.clear_log();
        ASSERT_NO_FATAL_FAILURE(go_to(utf8(typed)));
        if (*seek != 0) {
            EXPECT_EQ(sent(), (Sent{"set pause yes", seek}));
        } else {
            EXPECT_EQ(sent(), Sent{});
            EXPECT_EQ(ui.status()->text(),
                      utf8(typed) + utf8(" n’existe pas en drop-frame : les images 00 à 01 sont "
                                         "sautées au début de chaque minute, sauf toutes les dix "
                                         "minutes."));
            key(Qt::Key_Escape);
        }
    }
}

TEST_F(Navigation, TheGoToFieldTakesItsOwnKeysAndClosesWhenLeft) {
    open_ready(at_25("12.48"));
    ui.play()->setFocus();
    key(Qt::Key_G, Qt::ControlModifier, QStringLiteral("\x07"));
    ASSERT_EQ(QApplication::focusWidget(), ui.transport().go_to_field());
    // It opens on the clock's time, selected, to be typed over.
    EXPECT_EQ(ui.transport().go_to_field()->text(), QStringLiteral("00:00:12:12"));
    EXPECT_EQ(ui.transport().go_to_field()->selectedText(), QStringLiteral("00:00:12:12"));
    // Letters, digits, Space and the arrows are the field's: no note, no seek.
    fake.clear_log();
    for (const char* text : {"1", "a", " ", ":"}) {
        key(Qt::Key_A, Qt::NoModifier, utf8(text));
    }
    key(Qt::Key_Left);
    key(Qt::Key_Home);
    EXPECT_EQ(ui.transport().go_to_field()->text(), QStringLiteral("1a :"));
    EXPECT_EQ(sent(), Sent{});
    EXPECT_FALSE(ui.draft().has_value());
    // Ctrl+N starts a note: the field closes as the editor takes the keyboard.
    key(Qt::Key_N, Qt::ControlModifier, QStringLiteral("\x0e"));
    ASSERT_TRUE(ui.draft().has_value());
    EXPECT_TRUE(ui.transport().go_to_field()->isHidden());
    ui.editor()->cancel();
    // A click elsewhere closes it too.
    key(Qt::Key_G, Qt::ControlModifier, QStringLiteral("\x07"));
    ASSERT_TRUE(ui.transport().go_to_field()->isVisible());
    ui.play()->setFocus(Qt::MouseFocusReason);
    EXPECT_TRUE(ui.transport().go_to_field()->isHidden());
    // Its tooltip names its keys.
    EXPECT_TRUE(ui.transport().go_to_field()->toolTip().contains(utf8("Entrée")));
    EXPECT_TRUE(ui.transport().go_to_field()->toolTip().contains(utf8("Échap")));
}

TEST_F(Navigation, AClickOnTheClockShowsTheFilesOwnTimecode) {
    other().save("Fondu", 1.001);
    open_ready(NTSC_FROM_01_00_05_12);
    ASSERT_EQ(ui.session().source_start(), 108054); // 01:00:05;12 counted drop-frame
    EXPECT_TRUE(ui.clock_mode()->isVisible());
    EXPECT_EQ(ui.clock_mode()->text(), utf8("TC écoulé"));
    EXPECT_EQ(ui.clock()->text(), QStringLiteral("00:00:00;00"));
    EXPECT_TRUE(ui.clock()->toolTip().contains(utf8("01:00:05;12")));
    EXPECT_TRUE(ui.clock()->toolTip().contains(utf8("Ctrl+G")));

    QTest::mouseClick(ui.clock(), Qt::LeftButton);
    EXPECT_EQ(ui.clock_mode()->text(), utf8("TC source"));
    EXPECT_EQ(ui.clock()->text(), QStringLiteral("01:00:05;12"));
    EXPECT_EQ(ui.notes().line(0), utf8("01:00:06;12   Fondu"));
    EXPECT_EQ(ui.transport().slider()->markers().at(0).tip, utf8("01:00:06;12   Fondu"));
    // The drop-frame count carries on from the start: 1638 frames later the
    // numbers 01:01:00;00 and ;01 are skipped.
    fake.script("property time-pos " + std::to_string(1638 * 1001.0 / 30000.0));
    ui.session().tick();
    ui.session().tick();
    ui.session().tick();
    EXPECT_EQ(ui.clock()->text(), QStringLiteral("01:01:00;02"));

    // Going to a timecode takes the one shown.
    fake.clear_log();
    ASSERT_NO_FATAL_FAILURE(go_to(QStringLiteral("01:00:06;12")));
    EXPECT_EQ(sent(), (Sent{"set pause yes", "command seek 1.001000000 absolute+exact"}));
    fake.clear_log();
    ASSERT_NO_FATAL_FAILURE(go_to(QStringLiteral("00:00:01;00")));
    EXPECT_EQ(sent(), Sent{});
    EXPECT_EQ(ui.status()->text(), utf8("Ce timecode précède le début de la vidéo (01:00:05;12)."));
    key(Qt::Key_Escape);
    // A frame count still counts from the video's first frame.
    fake.clear_log();
    ASSERT_NO_FATAL_FAILURE(go_to(QStringLiteral("30")));
    EXPECT_EQ(sent(), (Sent{"set pause yes", "command seek 1.001000000 absolute+exact"}));

    // The journal keeps elapsed time marks.
    fake.script("property time-pos 2.002");
    ui.play()->setFocus();
    key(Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    ASSERT_TRUE(ui.draft().has_value());
    EXPECT_EQ(ui.editor_time()->text(), QStringLiteral("01:00:07;12"));
    ASSERT_TRUE(ui.editor()->save());
    EXPECT_NE(journal_bytes_on_disk().find("[00:00:02.002]"), std::string::npos);

    // A second click comes back to elapsed time.
    QTest::mouseClick(ui.clock_mode(), Qt::LeftButton);
    EXPECT_EQ(ui.clock_mode()->text(), utf8("TC écoulé"));
    EXPECT_EQ(ui.notes().line(0), utf8("00:00:01;00   Fondu"));
}

TEST_F(Navigation, AMovFilesTimecodeTrackStandsInWhereLibmpvHasNone) {
    const auto mov = [this](const std::string& name, const std::string& timecode) {
        const std::string path = (folder / name).string();
        const CommandResult made =
            run_command({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                         "testsrc=size=64x48:rate=30000/1001", "-t", "0.2", "-c:v", "mpeg4",
                         "-timecode", timecode, path});
        EXPECT_EQ(made.status, 0) << made.output;
        return QString::fromStdString(path);
    };
    const std::string ntsc = "property duration 0.2\nproperty container-fps 29.97002997002997\n"
                             "property time-pos 0\nproperty pause yes\n";
    struct Case {
        const char* name;
        const char* track;    // the file's timecode track
        const char* property; // what libmpv reports, if anything
        const char* label;    // the start the clock shows
        bool drop_frame;
    };
    const Case cases[] = {
        {"df.mov", "01:00:05;12", nullptr, "01:00:05;12", true},
        // The separator of the track decides the counting, as any container's.
        {"ndf.mov", "01:00:00:00", nullptr, "01:00:00:00", false},
        {"ndf.mp4", "00:10:00:00", nullptr, "00:10:00:00", false},
        // What libmpv reports comes first.
        {"both.mov", "01:00:00;00", "02:00:00:00", "02:00:00:00", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string properties =
            ntsc + (c.property != nullptr
                        ? std::string("property metadata/by-key/timecode ") + c.property + "\n"
                        : std::string("unset metadata/by-key/timecode\n"));
        open_ready(properties, mov(c.name, c.track));
        EXPECT_EQ(ui.session().source_label(), utf8(c.label));
        EXPECT_EQ(ui.drop_frame(), c.drop_frame);
        EXPECT_TRUE(ui.status()->text().startsWith(c.drop_frame ? utf8("29,97 i/s · DF")
                                                                : utf8("29,97 i/s · NDF")));
    }
}

TEST_F(Navigation, TheChoiceOfClockHoldsForTheSession) {
    open_ready(NTSC_FROM_01_00_05_12);
    QTest::mouseClick(ui.clock(), Qt::LeftButton);
    ASSERT_TRUE(ui.session().shows_source());

    // A video that declares no timecode: elapsed time, and no label to click.
    open_ready(at_25("0") + "unset metadata/by-key/timecode\n", media("plain.mxf"));
    EXPECT_FALSE(ui.session().shows_source());
    EXPECT_TRUE(ui.clock_mode()->isHidden());
    EXPECT_EQ(ui.clock()->text(), QStringLiteral("00:00:00:00"));
    QTest::mouseClick(ui.clock(), Qt::LeftButton);
    EXPECT_TRUE(ui.source_clock()) << "a click without a file's timecode changes nothing";

    // The next one that declares one shows it at once, in its own counting.
    open_ready(at_25("0") + "property metadata/by-key/timecode 10:00:00:00\n", media("tagged.mkv"));
    EXPECT_TRUE(ui.session().shows_source());
    EXPECT_EQ(ui.clock()->text(), QStringLiteral("10:00:00:00"));
    EXPECT_EQ(ui.clock_mode()->text(), utf8("TC source"));

    // A start that does not read at the video's rate leaves the clock on elapsed time.
    open_ready(at_25("0") + "property metadata/by-key/timecode 10:00:00:27\n", media("odd.mkv"));
    EXPECT_FALSE(ui.session().shows_source());
    EXPECT_TRUE(ui.clock_mode()->isHidden());
}

TEST_F(Navigation, AnotherReviewersSaveShowsWithoutAClick) {
    ASSERT_NO_FATAL_FAILURE(three_notes());
    ui.notes_button()->click();
    ui.notes().set_current_row(2); // "Fondu trop long"
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(run_command({TOOL, "save", media_path().string(), "5", "Avant"}).status, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui.notes().count() == 4; }, 5000));
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    RecordProperty("followed_ms", static_cast<int>(waited.count()));
    EXPECT_EQ(ui.note_count()->text(), QStringLiteral("4 notes"));
    EXPECT_EQ(ui.transport().slider()->markers().size(), 3U);
    // The selection is kept by key.
    EXPECT_EQ(ui.notes().current_row(), 3);
    EXPECT_EQ(ui.notes().preview()->toPlainText(), QStringLiteral("Fondu trop long"));
    EXPECT_EQ(sent(), Sent{});

    // While a note is written the list waits; it follows once the editor closes.
    ui.start_note();
    ASSERT_TRUE(ui.draft().has_value());
    ASSERT_EQ(run_command({TOOL, "remove", media_path().string(), "0"}).status, 0);
    QTest::qWait(600);
    EXPECT_EQ(ui.notes().count(), 4);
    ui.editor()->cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui.notes().count() == 3; }, 5000));

    // Nor while a box asks about the list: the deletion's question here.
    ui.notes().set_current_row(0);
    BoxAnswers answers({std::function<void(QWidget*)>([&](QWidget* box) {
        ASSERT_EQ(run_command({TOOL, "save", media_path().string(), "1", "Pendant"}).status, 0);
        QTest::qWait(600);
        EXPECT_EQ(ui.notes().count(), 3);
        static_cast<QMessageBox*>(box)->escapeButton()->click();
    })});
    ui.delete_button()->click();
    ASSERT_EQ(answers.seen.size(), 1U);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui.notes().count() == 4; }, 5000));
}

TEST_F(Navigation, AJournalThatBecomesUnreadableShowsWhy) {
    ASSERT_NO_FATAL_FAILURE(three_notes());
    const std::string good = read_file(journal_path());
    // Replaced as a save replaces it, by another program.
    write_file(folder / "garbage.tmp", "Ceci n’est pas un journal\r\n");
    std::filesystem::rename(folder / "garbage.tmp", journal_path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui.notes().count() == 0; }, 5000));
    EXPECT_EQ(ui.note_count()->text(), QStringLiteral("Aucune note"));
    EXPECT_TRUE(ui.transport().slider()->markers().empty());
    EXPECT_FALSE(ui.status()->text().endsWith(TAIL)) << ui.status()->text().toStdString();
    EXPECT_FALSE(ui.status()->text().isEmpty());
    try {
        other().read();
        ADD_FAILURE() << "the journal was readable";
    } catch (const JournalError& error) {
        EXPECT_EQ(ui.status()->text(), QString::fromUtf8(error.what()));
    }

    // Readable again: the notes and the usual status line come back.
    write_file(folder / "good.tmp", good);
    std::filesystem::rename(folder / "good.tmp", journal_path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui.notes().count() == 3; }, 5000));
    EXPECT_EQ(ui.status()->text(), QStringLiteral("25 i/s · NDF") + TAIL);
}

TEST_F(Navigation, AnUnreadableJournalNamesTheLineToCorrect) {
    const QString placeholder = QStringLiteral("Sélectionnez une note pour la lire.");
    struct Case {
        const char* good;   // a line of the saved journal
        const char* bad;    // written in its place by hand
        const char* reason; // in the message, as it stands
        const char* start;  // the line's start, as the hint shows it
    };
    const Case cases[] = {
        {"[00:01:02.500]", "[00:00:16.5]", "repère temporel invalide", "[00:00:16.5]"},
        // A text line without its indent: its note's mark is named.
        {"    Son", "Son", "bloc de note invalide", "[00:00:10.000]"},
        {"[00:01:02.500]",
         "[00:00:16.5] une note écrite à la main sur la ligne du repère, bien trop longue",
         "repère temporel invalide", "[00:00:16.5] une note écrite à la main s…"},
    };
    ASSERT_NO_FATAL_FAILURE(three_notes());
    ui.notes_button()->click();
    const std::string good = read_file(journal_path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bad);
        std::string bad = good;
        const std::size_t at = bad.find(std::string(c.good) + "\r\n");
        ASSERT_NE(at, std::string::npos);
        bad.replace(at, std::strlen(c.good), c.bad);
        // The line of the mark named: counted in the file as an editor counts.
        const std::size_t mark =
            bad.rfind("\r\n[", *c.start == '[' && *c.good == '[' ? at : at - 1);
        const std::size_t named = *c.good == '[' ? at : mark + 2;
        const auto line =
            std::count(bad.begin(), bad.begin() + static_cast<std::ptrdiff_t>(named), '\n') + 1;
        write_file(folder / "bad.tmp", bad);
        std::filesystem::rename(folder / "bad.tmp", journal_path());
        ASSERT_TRUE(QTest::qWaitFor([&] { return ui.notes().count() == 0; }, 5000));

        const QString message = QStringLiteral("Journal TXT illisible ou incompatible (") +
                                utf8(c.reason) + QStringLiteral(").");
        const QString number = QString::number(line);
        const QString hint = QStringLiteral("En cause, la ligne ") + number +
                             QStringLiteral(" : « ") + utf8(c.start) +
                             QStringLiteral(" ». Corrigez la ligne ") + number +
                             QStringLiteral(" dans un éditeur de texte.");
        EXPECT_EQ(ui.status()->text(), message);
        EXPECT_EQ(ui.status()->toolTip(), hint);
        EXPECT_EQ(ui.notes().preview()->placeholderText(), message + QStringLiteral("\n\n") + hint);

        write_file(folder / "good.tmp", good);
        std::filesystem::rename(folder / "good.tmp", journal_path());
        ASSERT_TRUE(QTest::qWaitFor([&] { return ui.notes().count() == 3; }, 5000));
        EXPECT_EQ(ui.status()->text(), QStringLiteral("25 i/s · NDF") + TAIL);
        EXPECT_EQ(ui.status()->toolTip(), QString());
        EXPECT_EQ(ui.notes().preview()->placeholderText(), placeholder);
    }
}

} // namespace
} // namespace ormel::test
