// Start-up and shutdown as the program runs them: run() makes the application
// object, the player and the window, runs the event loop and tears down. A
// routine that Qt calls when each application object is made drives the test
// from inside that event loop.

#include "app/start_up.h"
#include "tests/app/app_test_support.h"
#include "tests/app/window_access.h"
#include "tests/engine/fake_mpv/fake_mpv_control.h"
#include "tests/support/clips.h"
#include "tests/support/test_support.h"
#include "view/audio_meter.h"
#include "view/compliance_bar.h"
#include "view/style.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>

namespace ormel::test {
namespace {

namespace fs = std::filesystem;

constexpr qint64 GIVE_UP_MS = 60000; // a bound for a stuck test, not a speed target

// Called on the first pass of the event loop of the application that run()
// makes (before the 0 ms deferred open), then every 10 ms, until it returns true.
std::function<bool()> step;

void drive() {
    // Queued: the loop runs it once it turns.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            if (step && step()) {
                return;
            }
            auto* timer = new QTimer(QCoreApplication::instance());
            QElapsedTimer clock;
            clock.start();
            QObject::connect(timer, &QTimer::timeout, timer, [timer, clock] {
                if (step && step()) {
                    timer->stop();
                    return;
                }
                if (clock.elapsed() > GIVE_UP_MS) {
                    ADD_FAILURE() << "the test never finished; closing everything";
                    timer->stop();
                    if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                        modal->reject();
                    }
                    QApplication::closeAllWindows();
                }
            });
            timer->start(10);
        },
        Qt::QueuedConnection);
}

class StartUp : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        }
        static const bool registered = [] {
            qAddPreRoutine(drive);
            return true;
        }();
        (void)registered;
    }

    StartUp() : previous_(fs::current_path()) {
        if (const char* lang = std::getenv("LANG")) {
            previous_lang_ = lang;
        }
    }

    ~StartUp() override {
        step = nullptr;
        fs::current_path(previous_);
        unsetenv("ORMEL_MPV_DLL");
        unsetenv("LC_ALL");
        if (previous_lang_) {
            setenv("LANG", previous_lang_->c_str(), 1);
        } else {
            unsetenv("LANG");
        }
        std::setlocale(LC_ALL, "C");
    }

    int run_program(const QString& video) {
        static char program[] = "app_start_up_test";
        return run(program, video);
    }

    TempDir folder;
    FakeMpv fake;

private:
    fs::path previous_;
    std::optional<std::string> previous_lang_;
};

TEST_F(StartUp, BuildsTheWindowAndClosesThePlayerLast) {
    fake.reset();
    fake.select();
    // A French desktop: Qt takes the locale from the environment.
    setenv("LC_ALL", "fr_FR.UTF-8", 1);

    struct Seen {
        bool visible = false, delete_on_close = false, timer_active = false, meter_visible = false;
        int interval = 0;
        Qt::TimerType timer_type = Qt::CoarseTimer;
        QString status, title, name, style;
        bool themed = false;
        QList<QSize> icon_sizes;
        std::string numbers, messages;
        int closes_at_window = -1, closes_at_application = -1;
    } seen;
    const auto closes = [&] {
        return fake.count("mpv_render_context_free") + fake.count("mpv_terminate_destroy");
    };
    step = [&] {
        MainWindow* window = find_main_window();
        if (window == nullptr || !window->isVisible()) {
            return false;
        }
        seen.visible = true;
        seen.delete_on_close = window->testAttribute(Qt::WA_DeleteOnClose);
        seen.timer_active = WindowAccess(*window).timer()->isActive();
        seen.interval = WindowAccess(*window).timer()->interval();
        seen.timer_type = WindowAccess(*window).timer()->timerType();
        seen.meter_visible = WindowAccess(*window).meter()->isVisible();
        seen.status = WindowAccess(*window).status()->text();
        seen.title = window->windowTitle();
        seen.name = QCoreApplication::applicationName();
        // The style sheet wraps the application style, which stays a child of the application.
        for (QStyle* style : qApp->findChildren<QStyle*>()) {
            seen.style += style->name() + QLatin1Char(' ');
        }
        seen.themed = qApp->styleSheet() == STYLE;
        seen.icon_sizes = QApplication::windowIcon().availableSizes();
        seen.numbers = std::setlocale(LC_NUMERIC, nullptr);
        seen.messages = std::setlocale(LC_MESSAGES, nullptr);
        QObject::connect(window, &QObject::destroyed, [&] { seen.closes_at_window = closes(); });
        QObject::connect(qApp, &QObject::destroyed, [&] { seen.closes_at_application = closes(); });
        window->close();
        return true;
    };
    EXPECT_EQ(run_program({}), 0);

    EXPECT_TRUE(seen.visible);
    EXPECT_TRUE(seen.delete_on_close);
    EXPECT_TRUE(seen.timer_active);
    EXPECT_EQ(seen.interval, 12);
    EXPECT_EQ(seen.timer_type, Qt::PreciseTimer);
    EXPECT_TRUE(seen.meter_visible) << "over the placeholder before any video";
    EXPECT_EQ(seen.status,
              QStringLiteral("Ctrl+O pour ouvrir un fichier · Glissez une vidéo dans la fenêtre"));
    EXPECT_EQ(seen.title, QStringLiteral("ORMEL Vidéo Notes"));
    EXPECT_EQ(seen.name, QStringLiteral("ORMEL Vidéo Notes"));
    EXPECT_TRUE(seen.style.contains(QStringLiteral("fusion"), Qt::CaseInsensitive))
        << seen.style.toStdString();
    EXPECT_TRUE(seen.themed);
    EXPECT_TRUE(seen.icon_sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(seen.icon_sizes.contains(QSize(32, 32)));
    EXPECT_EQ(seen.numbers, "C");
    EXPECT_EQ(seen.messages, "fr_FR.UTF-8") << "the rest of the locale is the desktop's";

    // The window, then the application object, then the player.
    EXPECT_EQ(seen.closes_at_window, 0);
    EXPECT_EQ(seen.closes_at_application, 0);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    const std::vector<std::string> log = fake.log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "mpv_render_context_free");
    EXPECT_EQ(log.back(), "mpv_terminate_destroy");
    EXPECT_EQ(fake.count("mpv_terminate_destroy"), 1);
    EXPECT_EQ(fake.count("misuse"), 0);
    EXPECT_TRUE(fake.log("mpv_command\tloadfile").empty());
}

// An object whose deferred deletion fails, as a window's teardown might.
class FailsToDelete : public QObject {
protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::DeferredDelete) {
            throw std::runtime_error("la fenêtre ne se ferme pas");
        }
        return QObject::event(event);
    }
};

TEST_F(StartUp, ThePlayerIsClosedEvenWhenTheTeardownBeforeItFails) {
    fake.reset();
    fake.select();
    int argc = 1;
    char name[] = "ormel";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication> application = make_application(argc, argv);
    Player player;
    auto* failing = new FailsToDelete;
    failing->deleteLater();
    fake.clear_log();

    EXPECT_THROW(shut_down(application, player), std::runtime_error);
    EXPECT_EQ(fake.log(),
              (std::vector<std::string>{"mpv_render_context_free", "mpv_terminate_destroy"}));
    delete failing;
    application.reset();
}

TEST_F(StartUp, OpensTheCommandLineVideoOnTheFirstPass) {
    fake.reset();
    fake.select();
    fake.script("on command:loadfile event 8\non command:loadfile event 21\n"
                "property duration 17\nproperty container-fps 29.97002997\n"
                "property metadata/by-key/timecode 01:00:00;00\n");
    fs::current_path(folder.path());
    write_file(folder / "clip.mxf", "");
    bool shown_before_open = false;
    QString duration, drop_frame, filename;
    step = [&] {
        MainWindow* window = find_main_window();
        if (window == nullptr) {
            return false;
        }
        if (!WindowAccess(*window).session().ready()) {
            shown_before_open = shown_before_open || (window->isVisible() &&
                                                      !WindowAccess(*window).session().loading() &&
                                                      fake.log("mpv_command\tloadfile").empty());
            return false;
        }
        duration = WindowAccess(*window).compliance()->duration->text();
        drop_frame = WindowAccess(*window).compliance()->drop_frame->text();
        filename = WindowAccess(*window).filename()->text();
        window->close();
        return true;
    };
    EXPECT_EQ(run_program(QStringLiteral("clip.mxf")), 0);
    EXPECT_TRUE(shown_before_open);
    // The window's player loads it, then the loudness measurement's own player,
    // the delivery checks' and the one that learns the last picture's time.
    const std::string loadfile =
        "mpv_command\tloadfile\t" + (folder / "clip.mxf").string() + "\treplace";
    EXPECT_EQ(fake.log("mpv_command\tloadfile"),
              (std::vector<std::string>{loadfile, loadfile, loadfile, loadfile}));
    EXPECT_EQ(filename, QStringLiteral("clip.mxf"));
    EXPECT_EQ(duration, QStringLiteral("Durée 00:00:17 · Conforme"));
    EXPECT_EQ(drop_frame, QStringLiteral("Drop-frame · Conforme"));
}

TEST_F(StartUp, AnArgumentThatIsNoFileIsReportedInTheShownWindow) {
    fake.reset();
    fake.select();
    fs::current_path(folder.path());
    // Watchers live inside the application; what they saw is kept here.
    std::unique_ptr<BoxWatcher> watcher;
    std::vector<Box> boxes;
    bool visible_at_box = false;
    step = [&] {
        MainWindow* window = find_main_window();
        if (window == nullptr) {
            return false;
        }
        if (!watcher) {
            watcher = std::make_unique<BoxWatcher>();
        }
        if (watcher->boxes.empty()) {
            visible_at_box = window->isVisible();
            return false;
        }
        boxes = watcher->boxes;
        watcher.reset();
        window->close();
        return true;
    };
    EXPECT_EQ(run_program(QStringLiteral("missing.mkv")), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(visible_at_box);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Impossible d’ouvrir ce fichier"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("Choisissez un fichier vidéo."));
    EXPECT_TRUE(fake.log("mpv_command\tloadfile").empty());
}

TEST_F(StartUp, AnEmptyArgumentOpensNothing) {
    fake.reset();
    fake.select();
    int passes = 0;
    step = [&] {
        MainWindow* window = find_main_window();
        if (window == nullptr || ++passes < 10) {
            return false;
        }
        window->close();
        return true;
    };
    EXPECT_EQ(run_program(QString()), 0);
    EXPECT_TRUE(fake.log("mpv_command\tloadfile").empty());
}

TEST_F(StartUp, APlayerThatCannotStartShowsOnlyTheCriticalBox) {
    write_file(folder / "not-a-library.dll", "MZ, but no library");
    struct Case {
        std::string library;
        const char* script;
        QString text_start;
    };
    const Case cases[] = {
        {(folder / "not-a-library.dll").string(), "", QStringLiteral("Impossible de charger ")},
        {ORMEL_FAKE_MPV_INCOMPLETE_PATH, "", QString()}, // names the missing function
        {fake.path(), "refuse create", QStringLiteral("Impossible de créer le lecteur mpv.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        fake.reset();
        fake.script(c.script);
        setenv("ORMEL_MPV_DLL", c.library.c_str(), 1);
        // Dismissing the box ends the application at once: the boxes are
        // kept outside the watcher.
        std::unique_ptr<BoxWatcher> watcher;
        std::vector<Box> boxes;
        step = [&] {
            if (!watcher) {
                watcher = std::make_unique<BoxWatcher>(nullptr, &boxes);
            }
            return false;
        };
        EXPECT_EQ(run_program({}), 1);
        EXPECT_EQ(QCoreApplication::instance(), nullptr);
        ASSERT_EQ(boxes.size(), 1u);
        const Box& box = boxes[0];
        EXPECT_EQ(box.title, QStringLiteral("ORMEL Vidéo Notes · Démarrage impossible"));
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_FALSE(box.has_parent);
        EXPECT_FALSE(box.main_window_exists);
        if (c.text_start.isEmpty()) {
            EXPECT_TRUE(box.text.contains(QStringLiteral("mpv_render_context_free")))
                << box.text.toStdString();
        } else {
            EXPECT_TRUE(box.text.startsWith(c.text_start)) << box.text.toStdString();
            if (c.library.find("not-a-library") != std::string::npos) {
                EXPECT_TRUE(box.text.contains(QStringLiteral("not-a-library.dll")));
            }
        }
    }
    EXPECT_EQ(fake.count("mpv_create"), 1) << "only the refused creation reached the fake";
}

// The real libmpv under a French desktop: it refuses to start unless numbers
// are formatted the C way.
TEST_F(StartUp, OpensClipsFromTheCommandLineWithTheRealLibmpvUnderAFrenchLocale) {
    unsetenv("ORMEL_MPV_DLL");
    // A French desktop as most set it: LANG alone, nothing overriding it.
    unsetenv("LC_ALL");
    unsetenv("LC_NUMERIC");
    setenv("LANG", "fr_FR.UTF-8", 1);
    struct Case {
        Clip clip;
        double seconds;
        const char* duration;
        const char* drop_frame;
    };
    const Case cases[] = {
        {Clip::Mxf2997Tc, 17, "Durée 00:00:17 · Conforme", "Drop-frame · Conforme"},
        {Clip::Mkv25Tc, 30, "Durée 00:00:30 · Non conforme", "Drop-frame · Non conforme"},
    };
    // Made first: the clips' recipes write numbers in the process's locale.
    std::vector<QString> files;
    for (const Case& c : cases) {
        files.push_back(QString::fromStdString(clip_path(c.clip, c.seconds).string()));
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const QString& file = files[i];
        SCOPED_TRACE(c.duration);
        std::unique_ptr<BoxWatcher> watcher;
        std::vector<Box> boxes;
        QString duration, drop_frame;
        bool badge_shown = false;
        step = [&] {
            if (!watcher) {
                watcher = std::make_unique<BoxWatcher>();
            }
            MainWindow* window = find_main_window();
            const bool refused = !watcher->boxes.empty(); // the player did not start
            if (refused || window == nullptr || !WindowAccess(*window).session().ready()) {
                if (refused) {
                    boxes = watcher->boxes;
                    watcher.reset();
                }
                return refused;
            }
            watcher.reset();
            badge_shown = !WindowAccess(*window).compliance()->isHidden();
            duration = WindowAccess(*window).compliance()->duration->text();
            drop_frame = WindowAccess(*window).compliance()->drop_frame->text();
            window->close();
            return true;
        };
        EXPECT_EQ(run_program(file), 0);
        for (const Box& box : boxes) {
            ADD_FAILURE() << box.title.toStdString() << ": " << box.text.toStdString();
        }
        EXPECT_TRUE(badge_shown);
        EXPECT_EQ(duration, QString::fromUtf8(c.duration));
        EXPECT_EQ(drop_frame, QString::fromUtf8(c.drop_frame));
    }
}

} // namespace
} // namespace ormel::test
