// Opening a video and the poll, over the fake libmpv: what is sent, the load
// states, the frame rule, the refresh, and the controls in each state.

#include "engine/video_surface.h"
#include "tests/app/window_fixture.h"
#include "view/audio_meter.h"
#include "view/compliance_bar.h"

#include <QButtonGroup>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QUrl>
#include <array>
#include <cstdlib>
#include <filesystem>

namespace ormel::test {
namespace {

namespace fs = std::filesystem;

const QString START_HINT =
    QStringLiteral("Ctrl+O pour ouvrir un fichier · Glissez une vidéo dans la fenêtre");

// Runs in a folder of its own, with that folder as the home.
class Open : public WindowTest {
protected:
    Open() : previous_(fs::current_path()) {
        if (const char* home = std::getenv("HOME"); home != nullptr) {
            home_ = home;
        }
        fs::current_path(folder.path());
        setenv("HOME", folder.path().c_str(), 1);
    }
    ~Open() override {
        fs::current_path(previous_);
        if (home_) {
            setenv("HOME", home_->c_str(), 1);
        } else {
            unsetenv("HOME");
        }
    }

    QString absolute(const std::string& name) const {
        return QString::fromStdString((folder.path() / name).lexically_normal().string());
    }

private:
    fs::path previous_;
    std::optional<std::string> home_;
};

// --- open_video ----------------------------------------------------------------

TEST_F(Open, SendsPauseThenLoadfileWithTheAbsolutePath) {
    const QString file = media("clip.mxf");
    ui.open_video(file);
    EXPECT_EQ(sent(), (std::vector<std::string>{
                          "set pause yes", "command loadfile " + file.toStdString() + " replace"}));
}

TEST_F(Open, ResolvesTheTypedPath) {
    fs::create_directory(folder / "sub");
    media("clip.mkv");
    const std::string expected = absolute("clip.mkv").toStdString();
    for (const char* typed : {"clip.mkv", "./clip.mkv", "sub/../clip.mkv", "sub//..//clip.mkv",
                              "~/clip.mkv", "~/sub/../clip.mkv"}) {
        SCOPED_TRACE(typed);
        MainWindow fresh_window(*player);
        const WindowAccess fresh(fresh_window);
        fresh.timer()->stop();
        fake.clear_log();
        fresh.open_video(QString::fromUtf8(typed));
        EXPECT_EQ(sent().back(), "command loadfile " + expected + " replace");
        ASSERT_TRUE(fresh.journal().has_value());
        EXPECT_EQ(fresh.journal()->media().string(), expected);
        EXPECT_EQ(fresh.filename()->toolTip().toStdString(), expected);
    }
}

TEST_F(Open, ShowsTheOpeningState) {
    // From a ready video, so that every reset shows.
    open_ready("property duration 17\nproperty container-fps 29.97002997\n"
               "property video-out-params/aspect 1.5\nproperty metadata/by-key/timecode "
               "01:00:00;00\nproperty time-pos 3\n");
    ui.session().tick();
    ui.session().tick();
    const long long ticks = ui.refresh_ticks();
    ASSERT_FALSE(ui.compliance()->isHidden());
    ui.meter()->sample({-6.0, -7.0});

    const QString file = media("second clip.mkv");
    ui.open_video(file);
    EXPECT_TRUE(ui.session().loading());
    EXPECT_FALSE(ui.session().file_loaded());
    EXPECT_FALSE(ui.session().ready());
    EXPECT_FALSE(ui.render_error());
    EXPECT_EQ(ui.duration(), 0);
    EXPECT_FALSE(ui.fps().has_value());
    EXPECT_FALSE(ui.drop_frame());
    EXPECT_FALSE(ui.picture_aspect().has_value());
    EXPECT_EQ(ui.refresh_ticks(), ticks) << "never reset";
    ASSERT_TRUE(ui.journal().has_value());
    EXPECT_EQ(QString::fromStdString(ui.journal()->media().string()), file);

    EXPECT_EQ(window->windowTitle(), QStringLiteral("second clip.mkv — ORMEL Vidéo Notes"));
    EXPECT_EQ(ui.filename()->text(), QStringLiteral("second clip.mkv"));
    EXPECT_EQ(ui.filename()->toolTip(), file);
    EXPECT_EQ(ui.video()->placeholder(), QStringLiteral("Ouverture de la vidéo…"));
    EXPECT_EQ(ui.video()->details(), QStringLiteral("second clip.mkv"));
    EXPECT_FALSE(ui.video()->has_frame());
    EXPECT_TRUE(ui.compliance()->isHidden());
    EXPECT_EQ(ui.status()->text(), QStringLiteral("Chargement…"));
    EXPECT_EQ(ui.meter()->levels, (Levels{std::nullopt, std::nullopt}));
    EXPECT_EQ(ui.notes().count(), 0);
    EXPECT_EQ(ui.total()->text(), QStringLiteral("--:--:--"));
    EXPECT_EQ(ui.total()->toolTip(), QStringLiteral("Durée totale indisponible"));
    EXPECT_EQ(ui.clock()->text(), QStringLiteral("00:00:00:--"));
    EXPECT_EQ(ui.transport().slider()->value(), 0);
    EXPECT_FALSE(ui.open_button()->isEnabled());
}

TEST_F(Open, IsRefusedSilentlyWhileLoading) {
    const QString first = media("a.mkv");
    ui.open_video(first);
    fake.clear_log();
    BoxWatcher watcher;
    ui.open_video(media("b.mkv"));
    QTest::qWait(20);
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(watcher.boxes.empty());
    EXPECT_EQ(QString::fromStdString(ui.journal()->media().string()), first);
    EXPECT_EQ(ui.filename()->text(), QStringLiteral("a.mkv"));
}

TEST_F(Open, SomethingOtherThanAFileIsReported) {
    fs::create_directory(folder / "folder");
    for (const char* typed : {"missing.mkv", "folder", "", "~", "/nonexistent/dir/x.mkv"}) {
        SCOPED_TRACE(typed);
        fake.clear_log();
        BoxWatcher watcher;
        ui.open_video(QString::fromUtf8(typed));
        ASSERT_EQ(watcher.boxes.size(), 1u);
        EXPECT_EQ(watcher.boxes[0].title, OPEN_FAILED);
        EXPECT_EQ(watcher.boxes[0].text, NOT_A_FILE);
        EXPECT_EQ(watcher.boxes[0].icon, QMessageBox::Warning);
        EXPECT_TRUE(watcher.boxes[0].has_parent);
        EXPECT_EQ(ui.status()->text(), NOT_A_FILE);
        EXPECT_TRUE(sent().empty());
        EXPECT_FALSE(ui.session().loading());
        EXPECT_FALSE(ui.journal().has_value());
        EXPECT_EQ(window->windowTitle(), QStringLiteral("ORMEL Vidéo Notes"));
    }
}

TEST_F(Open, ARefusedCommandIsReportedAndChangesNothing) {
    struct Case {
        const char* script;
        std::vector<std::string> sent_prefixes;
        QString message;
    };
    const Case cases[] = {
        {"refuse command:loadfile -13\nerror-text -13 fichier refusé\\npar le lecteur",
         {"set pause yes", "command loadfile "},
         QStringLiteral("loadfile · fichier refusé\npar le lecteur")},
        {"refuse set:pause -5\nerror-text -5 propriété refusée",
         {"set pause yes"},
         QStringLiteral("pause · propriété refusée")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        fake.reset();
        fake.script(c.script);
        BoxWatcher watcher;
        ui.open_video(media());
        ASSERT_EQ(watcher.boxes.size(), 1u);
        EXPECT_EQ(watcher.boxes[0].title, OPEN_FAILED);
        EXPECT_EQ(watcher.boxes[0].text, c.message);
        EXPECT_EQ(ui.status()->text(), c.message.section(QLatin1Char('\n'), 0, 0));
        const std::vector<std::string> calls = sent();
        ASSERT_EQ(calls.size(), c.sent_prefixes.size());
        for (std::size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].rfind(c.sent_prefixes[i], 0), 0u) << calls[i];
        }
        EXPECT_FALSE(ui.session().loading());
        EXPECT_FALSE(ui.journal().has_value());
        EXPECT_EQ(window->windowTitle(), QStringLiteral("ORMEL Vidéo Notes"));
        EXPECT_EQ(ui.filename()->text(), QStringLiteral("Aucune vidéo ouverte"));
        EXPECT_TRUE(ui.open_button()->isEnabled());
    }
}

// --- the load states and the controls -------------------------------------

struct Enabled {
    bool play, slider, new_note, open, notes, list, navigation;
    QString play_text;
};

void expect_controls(const WindowAccess& window, const Enabled& expected) {
    EXPECT_EQ(window.play()->isEnabled(), expected.play);
    EXPECT_EQ(window.transport().slider()->isEnabled(), expected.slider);
    EXPECT_EQ(window.new_button()->isEnabled(), expected.new_note);
    EXPECT_EQ(window.open_button()->isEnabled(), expected.open);
    EXPECT_EQ(window.notes_button()->isEnabled(), expected.notes);
    EXPECT_EQ(window.notes().list()->isEnabled(), expected.list);
    for (QPushButton* widget : window.navigation()) {
        EXPECT_EQ(widget->isEnabled(), expected.navigation) << widget->text().toStdString();
    }
    for (QAbstractButton* widget : window.speed_group()->buttons()) {
        EXPECT_EQ(widget->isEnabled(), expected.navigation) << widget->text().toStdString();
    }
    // No note is selected in any of these states.
    EXPECT_FALSE(window.edit_button()->isEnabled());
    EXPECT_FALSE(window.delete_button()->isEnabled());
    EXPECT_TRUE(window.meter_button()->isEnabled());
    EXPECT_TRUE(window.full_button()->isEnabled());
    EXPECT_EQ(window.play()->text(), expected.play_text);
}

const QString PLAY = QStringLiteral("▶  Lecture");

TEST_F(Open, ControlsFollowTheLoadStates) {
    const auto flags = [&] {
        return std::tuple{ui.session().loading(), ui.session().file_loaded(), ui.session().ready()};
    };
    SCOPED_TRACE("no video");
    EXPECT_EQ(flags(), std::tuple(false, false, false));
    expect_controls(ui, {false, false, false, true, false, false, false, PLAY});

    fake.script("property duration 60\nproperty container-fps 25\n");
    ui.open_video(media());
    SCOPED_TRACE("opening");
    EXPECT_EQ(flags(), std::tuple(true, false, false));
    expect_controls(ui, {false, false, false, false, false, false, false, PLAY});

    fake.script("event 21"); // a restart before the file is loaded changes nothing
    ui.session().tick();
    EXPECT_EQ(flags(), std::tuple(true, false, false));

    fake.script("event 8");
    ui.session().tick();
    SCOPED_TRACE("file loaded");
    EXPECT_EQ(flags(), std::tuple(true, true, false));
    expect_controls(ui, {false, false, false, false, false, false, false, PLAY});

    fake.script("event 21");
    ui.session().tick();
    SCOPED_TRACE("ready");
    EXPECT_EQ(flags(), std::tuple(false, true, true));
    expect_controls(ui, {true, true, true, true, true, true, true, PLAY});

    SCOPED_TRACE("ready, a note being written");
    ui.draft() = Draft{12.0, {}};
    ui.update_controls();
    expect_controls(ui, {true, false, false, true, true, false, false,
                         QStringLiteral("▶  Enregistrer et lire")});
    ui.draft().reset();
    ui.update_controls();

    fake.script("end-file 4 -13");
    ui.session().tick();
    SCOPED_TRACE("failed");
    EXPECT_EQ(flags(), std::tuple(false, false, false));
    expect_controls(ui, {false, false, false, true, false, false, false, PLAY});
}

TEST_F(Open, ReadyWithoutADurationKeepsTheTimelineDisabled) {
    open_ready("property container-fps 25\n");
    EXPECT_EQ(ui.duration(), 0);
    EXPECT_FALSE(ui.transport().slider()->isEnabled());
    EXPECT_TRUE(ui.play()->isEnabled());
    EXPECT_EQ(ui.total()->text(), QStringLiteral("--:--:--"));
    EXPECT_EQ(ui.compliance()->duration->text(), QStringLiteral("Durée · À vérifier"));
}

TEST_F(Open, BecomingReadyReadsTheVideoAndFillsTheWindow) {
    window->show();
    open_ready("property duration 17\nproperty container-fps 29.97002997\n"
               "property video-out-params/aspect 1.5\n"
               "property metadata/by-key/timecode 01:00:00;00\nproperty time-pos 1.5\n");
    EXPECT_EQ(ui.duration(), 17);
    ASSERT_TRUE(ui.fps().has_value());
    EXPECT_DOUBLE_EQ(*ui.fps(), 29.97002997);
    EXPECT_TRUE(ui.drop_frame());
    EXPECT_EQ(ui.picture_aspect(), 1.5);
    EXPECT_EQ(ui.total()->text(), QStringLiteral("00:00:17"));
    EXPECT_EQ(ui.total()->toolTip(), QStringLiteral("Durée totale exacte · 00:00:17.000"));
    EXPECT_FALSE(ui.compliance()->isHidden());
    EXPECT_EQ(ui.compliance()->duration->text(), QStringLiteral("Durée 00:00:17 · Conforme"));
    EXPECT_EQ(ui.compliance()->drop_frame->text(), QStringLiteral("Drop-frame · Conforme"));
    EXPECT_EQ(ui.clock()->text(), ui.session().position_timecode(1.5));
    EXPECT_EQ(ui.clock()->text().left(9), QStringLiteral("00:00:01;")) << "counted drop-frame";
    // The shown frame's start, frame 44 at 1.468133… s: 1.468133 / 17 of the range.
    EXPECT_EQ(ui.transport().slider()->value(), 8636);
    EXPECT_EQ(ui.status()->text(),
              QStringLiteral("29,97 i/s · DF   ·   Tapez pour annoter   ·   Espace pour lire ou "
                             "mettre en pause"));
    EXPECT_TRUE(ui.video()->has_frame()) << "drawn in the same pass";
    // The badge was placed once it had its size.
    EXPECT_EQ(ui.compliance()->pos().y(),
              (ui.video()->height() -
               std::min(ui.video()->height(),
                        static_cast<int>(std::nearbyint(ui.video()->width() / 1.5)))) /
                      2 +
                  14);
}

TEST_F(Open, ARateBelowOneIsNoRate) {
    open_ready("property duration 10\nproperty container-fps 0.5\nproperty time-pos 12\n");
    EXPECT_FALSE(ui.fps().has_value());
    EXPECT_FALSE(ui.drop_frame());
    EXPECT_EQ(ui.clock()->text(), QStringLiteral("00:00:12:--"));
    EXPECT_EQ(ui.status()->text().left(16), QStringLiteral("Cadence inconnue"));
    EXPECT_EQ(ui.compliance()->drop_frame->text(), QStringLiteral("Drop-frame · À vérifier"));
}

TEST_F(Open, EventsOutsideTheirStateAreIgnored) {
    // Before any open, a loaded file means nothing.
    fake.script("event 8\nevent 21");
    ui.session().tick();
    EXPECT_FALSE(ui.session().file_loaded());
    EXPECT_FALSE(ui.session().ready());

    open_ready("property duration 30\nproperty container-fps 25\n");
    // The restart that follows each seek reads nothing again.
    fake.script("property duration 99\nevent 21\nevent 7\nend-file 0 0\nend-file 2 0");
    ui.session().tick();
    EXPECT_TRUE(ui.session().ready());
    EXPECT_EQ(ui.duration(), 30);
    for (const std::string& line : fake.log("mpv_get_property_string\tduration")) {
        ADD_FAILURE() << "read again: " << line;
    }
}

TEST_F(Open, APlaybackErrorEndsInTheFailedState) {
    window->show();
    const QString file = media("broken.mkv");
    open_ready("property duration 30\nproperty container-fps 25\n", file);
    ui.meter()->sample({-3.0, -4.0});
    fake.script("error-text -13 données invalides\nend-file 4 -13");
    ui.session().tick();
    EXPECT_FALSE(ui.session().loading());
    EXPECT_FALSE(ui.session().file_loaded());
    EXPECT_FALSE(ui.session().ready());
    EXPECT_EQ(ui.video()->placeholder(), CANNOT_PLAY);
    EXPECT_EQ(ui.video()->details(), QStringLiteral("données invalides"));
    EXPECT_FALSE(ui.video()->has_frame());
    EXPECT_TRUE(ui.compliance()->isHidden());
    EXPECT_EQ(ui.status()->text(), CHECK_FILE);
    EXPECT_EQ(ui.meter()->levels, (Levels{std::nullopt, std::nullopt}));
    // Kept until the next open.
    EXPECT_EQ(QString::fromStdString(ui.journal()->media().string()), file);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("broken.mkv — ORMEL Vidéo Notes"));
    EXPECT_EQ(ui.duration(), 30);
    EXPECT_EQ(ui.fps(), 25.0);
    EXPECT_TRUE(ui.open_button()->isEnabled());

    // Nothing is drawn after a load error.
    fake.script("frame");
    ui.session().tick();
    EXPECT_EQ(fake.count("mpv_render_context_render"), 0);
}

// --- frames -----------------------------------------------------------------

TEST_F(Open, FramesAreDrawnOnlyForALoadedFile) {
    ui.open_video(media());
    fake.script("frame");
    ui.session().tick();
    EXPECT_EQ(fake.count("mpv_render_context_update"), 0) << "not asked before FILE_LOADED";
    EXPECT_EQ(fake.count("mpv_render_context_render"), 0);

    fake.reset();
    fake.script("event 8");
    ui.session().tick();
    EXPECT_EQ(fake.count("mpv_render_context_update"), 1);
    EXPECT_EQ(fake.count("mpv_render_context_render"), 0) << "no new frame";
    fake.script("frame");
    ui.session().tick();
    EXPECT_EQ(fake.count("mpv_render_context_render"), 1);
    EXPECT_TRUE(ui.video()->has_frame());
    ui.session().tick();
    EXPECT_EQ(fake.count("mpv_render_context_render"), 1);
    EXPECT_EQ(fake.count("mpv_render_context_update"), 3) << "asked on every pass";
}

TEST_F(Open, AReadyVideoWithoutAFrameTriesOnEveryPassAndReportsOnce) {
    fake.script("refuse render -1\nerror-text -1 rendu refusé\n"
                "on command:loadfile event 8\non command:loadfile event 21\n");
    ui.open_video(media());
    ui.session().tick();
    ASSERT_TRUE(ui.session().ready());
    EXPECT_TRUE(ui.render_error());
    EXPECT_EQ(ui.status()->text(), QStringLiteral("Image · rendu refusé"));
    EXPECT_FALSE(ui.video()->has_frame());

    ui.status()->setText(QStringLiteral("x"));
    const int renders = fake.count("mpv_render_context_render");
    ui.session().tick();
    ui.session().tick();
    EXPECT_EQ(fake.count("mpv_render_context_render"), renders + 2);
    EXPECT_EQ(ui.status()->text(), QStringLiteral("x")) << "once per opened video";

    // The next open reports again.
    ui.open_video(media("other.mkv"));
    EXPECT_FALSE(ui.render_error());
    ui.session().tick();
    EXPECT_EQ(ui.status()->text(), QStringLiteral("Image · rendu refusé"));

    fake.script("allow render");
    ui.session().tick();
    EXPECT_TRUE(ui.video()->has_frame());
    const int drawn = fake.count("mpv_render_context_render");
    ui.session().tick();
    EXPECT_EQ(fake.count("mpv_render_context_render"), drawn);
}

// --- the refresh ------------------------------------------------------------

TEST_F(Open, EveryThirdReadyPassRefreshesClockTimelineMeterAndLabel) {
    window->show();
    open_ready("property duration 125.4\nproperty container-fps 25\nproperty time-pos 0\n"
               "property pause no\nproperty eof-reached no\n"
               "property af-metadata/ormel "
               "{\"lavfi.astats.1.Peak_level\":\"-20.5\",\"lavfi.astats.2.Peak_level\":\"-3\"}\n");
    while (ui.refresh_ticks() % 3 != 2) {
        ui.session().tick();
    }
    fake.script("property time-pos 30");
    EXPECT_EQ(ui.clock()->text(), QStringLiteral("00:00:00:00"));
    ui.session().tick();
    EXPECT_EQ(ui.clock()->text(), QStringLiteral("00:00:30:00"));
    EXPECT_EQ(ui.transport().slider()->value(), 23923);
    EXPECT_EQ(ui.play()->text(), QStringLiteral("Ⅱ  Pause"));
    EXPECT_EQ(ui.meter()->levels, (Levels{-20.5, -3.0}));

    struct Case {
        const char* script;
        QString label;
    };
    const Case cases[] = {
        {"property pause yes", PLAY},
        {"property pause no\nproperty eof-reached yes", PLAY},
        {"property eof-reached no", QStringLiteral("Ⅱ  Pause")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        fake.script(c.script);
        for (int i = 0; i < 3; ++i) {
            ui.session().tick();
        }
        EXPECT_EQ(ui.play()->text(), c.label);
        const bool playing = c.label != PLAY;
        EXPECT_EQ(ui.meter()->levels.first.has_value(), playing);
    }

    // A hidden meter is not fed; a note being written keeps the play label.
    ui.meter_button()->click();
    ui.meter()->sample({-50.0, -50.0});
    ui.draft() = Draft{1.0, {}};
    ui.play()->setText(QStringLiteral("▶  Enregistrer et lire"));
    for (int i = 0; i < 3; ++i) {
        ui.session().tick();
    }
    EXPECT_EQ(ui.meter()->levels, (Levels{-50.0, -50.0}));
    EXPECT_EQ(ui.play()->text(), QStringLiteral("▶  Enregistrer et lire"));
    ui.draft().reset();
}

// --- texts ------------------------------------------------------------------

TEST_F(Open, TotalDuration) {
    struct Case {
        double duration;
        const char* text;
        const char* tooltip;
    };
    const Case cases[] = {
        {0, "--:--:--", "Durée totale indisponible"},
        {-3, "--:--:--", "Durée totale indisponible"},
        {0.4, "00:00:00.400", "Durée totale exacte · 00:00:00.400"},
        {0.5, "00:00:00.500", "Durée totale exacte · 00:00:00.500"},
        {1, "00:00:01", "Durée totale exacte · 00:00:01.000"},
        {17.4, "00:00:17", "Durée totale exacte · 00:00:17.400"},
        {17.5, "00:00:18", "Durée totale exacte · 00:00:17.500"},
        {3725.25, "01:02:05", "Durée totale exacte · 01:02:05.250"},
        {90000, "25:00:00", "Durée totale exacte · 25:00:00.000"},
    };
    for (const Case& c : cases) {
        ui.duration() = c.duration;
        ui.update_duration();
        EXPECT_EQ(ui.total()->text(), QString::fromUtf8(c.text)) << c.duration;
        EXPECT_EQ(ui.total()->toolTip(), QString::fromUtf8(c.tooltip)) << c.duration;
    }
}

TEST_F(Open, ClockAndTimeline) {
    open_ready("property duration 60\nproperty container-fps 25\n");
    fake.clear_log();
    ui.update_clock(15);
    EXPECT_EQ(ui.clock()->text(), QStringLiteral("00:00:15:00"));
    EXPECT_EQ(ui.transport().slider()->value(), 25000);
    ui.update_clock(90);
    EXPECT_EQ(ui.transport().slider()->value(), 100000) << "clamped like the slider";
    EXPECT_TRUE(sent().empty()) << "the poll never seeks";

    // While the handle is held neither moves: the clock shows the dragged
    // position, the handle stays under the hand.
    ui.update_clock(15);
    ui.transport().slider()->setSliderDown(true);
    ui.update_clock(30);
    EXPECT_EQ(ui.clock()->text(), QStringLiteral("00:00:15:00"));
    EXPECT_EQ(ui.transport().slider()->value(), 25000);
    ui.transport().slider()->setSliderDown(false);
    ui.update_clock(30);
    EXPECT_EQ(ui.clock()->text(), QStringLiteral("00:00:30:00"));

    ui.duration() = 0;
    ui.update_duration();
    ui.update_clock(30);
    EXPECT_EQ(ui.transport().slider()->value(), 0);
    EXPECT_EQ(ui.session().position_timecode(62.5), QStringLiteral("00:01:02:12"));
}

TEST_F(Open, WhileTheHandleIsHeldThePollLeavesThePreviewInTheClock) {
    window->show();
    open_ready("property duration 125.4\nproperty container-fps 25\nproperty time-pos 30\n"
               "property pause no\nproperty eof-reached no\n");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    fake.clear_log();
    // The hand takes the handle and drags it to the middle, then stops.
    ui.transport().slider()->setSliderDown(true);
    ui.transport().slider()->setValue(50000);
    const QString preview = ui.session().position_timecode(62.7);
    EXPECT_EQ(ui.clock()->text(), preview);
    // The poll goes on while the mouse rests: several refreshes.
    for (int i = 0; i < 9; ++i) {
        ui.session().tick();
    }
    EXPECT_EQ(ui.clock()->text(), preview) << "the playback position must not come back";
    EXPECT_EQ(ui.transport().slider()->value(), 50000);
    // Released, it seeks once, to the start of the frame that the clock showed
    // (62.7 s lies in frame 1567, from 62.68 s); the next refresh shows the
    // playback again, on that frame.
    ui.transport().slider()->setSliderDown(false);
    EXPECT_EQ(sent(), (std::vector<std::string>{"command seek 62.680000000 absolute+exact"}));
    fake.script("property time-pos 62.68");
    for (int i = 0; i < 3; ++i) {
        ui.session().tick();
    }
    EXPECT_EQ(ui.clock()->text(), preview);
    EXPECT_EQ(ui.transport().slider()->value(), 49984);
}

// --- drag and drop ----------------------------------------------------------

struct DropCase {
    const char* name;
    QList<QUrl> urls;
    bool accepted;
};

TEST_F(Open, DragAndDropTakesExactlyOneLocalFile) {
    fs::create_directory(folder / "folder");
    const QUrl file = QUrl::fromLocalFile(media("dropped.mkv"));
    const QUrl other = QUrl::fromLocalFile(media("other.mkv"));
    const QUrl directory = QUrl::fromLocalFile(absolute("folder"));
    const DropCase cases[] = {
        {"one file", {file}, true},
        {"one folder", {directory}, true},
        {"two files", {file, other}, false},
        {"a web address", {QUrl(QStringLiteral("https://example.org/v.mkv"))}, false},
        {"no address", {}, false},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        data.setUrls(c.urls);
        if (c.urls.isEmpty()) {
            data.setText(QStringLiteral("texte"));
        }
        QDragEnterEvent enter({10, 10}, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        ui.dragEnterEvent(&enter);
        EXPECT_EQ(enter.isAccepted(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
        }
        if (!c.accepted) {
            QDropEvent drop({10, 10}, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            fake.clear_log();
            ui.dropEvent(&drop);
            EXPECT_FALSE(drop.isAccepted());
            EXPECT_TRUE(sent().empty());
        }
    }

    BoxWatcher watcher;
    QMimeData folder_data;
    folder_data.setUrls({directory});
    QDropEvent folder_drop({10, 10}, Qt::CopyAction, &folder_data, Qt::LeftButton, Qt::NoModifier);
    ui.dropEvent(&folder_drop);
    ASSERT_EQ(watcher.boxes.size(), 1u);
    EXPECT_EQ(watcher.boxes[0].text, NOT_A_FILE);

    QMimeData file_data;
    file_data.setUrls({file});
    QDropEvent file_drop({10, 10}, Qt::CopyAction, &file_data, Qt::LeftButton, Qt::NoModifier);
    fake.clear_log();
    ui.dropEvent(&file_drop);
    EXPECT_TRUE(file_drop.isAccepted());
    EXPECT_EQ(sent().back(), "command loadfile " + file.toLocalFile().toStdString() + " replace");
    EXPECT_TRUE(ui.session().loading());
}

// --- the Open dialog --------------------------------------------------------

struct Dialog {
    QString title;
    QString folder;
    QStringList filters;
};

// Shows the Open dialog and answers it with `choice` (cancels when empty).
Dialog choose(const WindowAccess& window, const QString& choice) {
    Dialog seen;
    BoxWatcher watcher([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog == nullptr) {
            return;
        }
        seen = {dialog->windowTitle(), dialog->directory().absolutePath(), dialog->nameFilters()};
        if (choice.isEmpty()) {
            dialog->reject();
        } else {
            dialog->selectFile(choice);
            static_cast<QDialog*>(dialog)->accept(); // QFileDialog hides it
        }
    });
    window.choose_video();
    return seen;
}

TEST_F(Open, TheOpenDialogStartsAtHomeThenInTheLastVideosFolder) {
    fs::create_directory(folder / "sub");
    const QString video = media("sub/clip.mkv");

    Dialog dialog = choose(ui, {});
    EXPECT_EQ(dialog.title, QStringLiteral("Ouvrir une vidéo"));
    EXPECT_EQ(dialog.folder, QString::fromStdString(folder.path().string()));
    EXPECT_EQ(dialog.filters,
              (QStringList{QStringLiteral("Fichiers vidéo (*.mkv *.mp4 *.mxf *.mov *.avi *.webm "
                                          "*.m4v *.mts *.m2ts *.mpg *.mpeg *.ts *.wmv *.ogv *.flv "
                                          "*.vob *.3gp)"),
                           QStringLiteral("Tous les fichiers (*)")}));
    EXPECT_TRUE(sent().empty()) << "cancelled";

    fake.script("on command:loadfile end-file 4 -13");
    dialog = choose(ui, video);
    EXPECT_EQ(sent().back(), "command loadfile " + video.toStdString() + " replace");
    ui.session().tick();
    ASSERT_FALSE(ui.session().loading()) << "failed to load";

    // The folder of the video last handed to libmpv, also when it failed.
    dialog = choose(ui, {});
    EXPECT_EQ(dialog.folder, absolute("sub"));
}

TEST_F(Open, TheOpenDialogIsFrenchWithItsColumnsWhole) {
    // Whatever the system's locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct File {
        const char* name;
        qint64 size;
    };
    const File files[] = {
        {"spot_version_longue_v3.mxf", 3 * 1024 * 1024},
        {"bande_annonce.mp4", 1536},
    };
    const QDateTime changed(QDate(2026, 3, 5), QTime(10, 7));
    for (const File& file : files) {
        QFile written(QString::fromStdString((folder / file.name).string()));
        ASSERT_TRUE(written.open(QIODevice::WriteOnly));
        ASSERT_TRUE(written.resize(file.size));
        ASSERT_TRUE(written.setFileTime(changed, QFileDevice::FileModificationTime));
    }
    fs::create_directory(folder / "rushes");
    media("z.mxf"); // the window opened a video of this folder before
    fake.script("on command:loadfile end-file 4 -13");
    choose(ui, QString::fromStdString((folder / "z.mxf").string()));

    std::vector<std::array<QString, 4>> rows;
    std::vector<std::pair<QString, int>> headers; // each header's text, and its room to spare
    std::vector<int> type_room;
    BoxWatcher watcher([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog == nullptr) {
            return;
        }
        dialog->setViewMode(QFileDialog::Detail);
        auto* view = dialog->findChild<QTreeView*>();
        ASSERT_NE(view, nullptr);
        const auto row_of = [&](const char* name) {
            const QModelIndex root = view->rootIndex();
            for (int row = 0; row < view->model()->rowCount(root); ++row) {
                if (view->model()->index(row, 0, root).data().toString() == QString(name)) {
                    return view->model()->index(row, 0, root);
                }
            }
            return QModelIndex();
        };
        // The folder is read in the background.
        EXPECT_TRUE(QTest::qWaitFor([&] { return row_of("rushes").isValid(); }));
        for (const char* name : {files[0].name, files[1].name, "rushes"}) {
            const QModelIndex first = row_of(name);
            std::array<QString, 4> texts;
            for (int column = 0; column < 4; ++column) {
                texts[static_cast<std::size_t>(column)] =
                    first.sibling(first.row(), column).data().toString();
                if (column == 2) {
                    type_room.push_back(view->header()->sectionSize(column) -
                                        view->fontMetrics().horizontalAdvance(
                                            texts[static_cast<std::size_t>(column)]));
                }
            }
            rows.push_back(texts);
        }
        QHeaderView* header = view->header();
        for (int column = 1; column < 4; ++column) {
            const QString text = header->model()->headerData(column, Qt::Horizontal).toString();
            headers.emplace_back(text, header->sectionSize(column) -
                                           header->fontMetrics().horizontalAdvance(text));
        }
        dialog->reject();
    });
    ui.choose_video();
    QLocale::setDefault(QLocale::system());

    ASSERT_EQ(rows.size(), 3U);
    const QString date = QStringLiteral("5 mars 2026 10:07");
    EXPECT_EQ(rows[0],
              (std::array<QString, 4>{QString::fromUtf8(files[0].name), QStringLiteral("3,00 Mio"),
                                      QStringLiteral("Vidéo MXF"), date}));
    EXPECT_EQ(rows[1], (std::array<QString, 4>{QStringLiteral("bande_annonce.mp4"),
                                               QStringLiteral("1,50 Kio"),
                                               QStringLiteral("Vidéo MP4"), date}));
    EXPECT_EQ(rows[2][1], QString());
    EXPECT_EQ(rows[2][2], QStringLiteral("Dossier"));
    for (const int room : type_room) {
        EXPECT_GT(room, 0);
    }
    // The headers whole, with room for the sort arrow.
    for (const auto& [text, room] : headers) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_GE(room, 16);
    }
}

} // namespace
} // namespace ormel::test
