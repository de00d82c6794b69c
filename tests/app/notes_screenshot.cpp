// Takes the README's pictures of the window on a real clip: with three notes in
// the panel and the editor open on a new note (docs/editor.png), or, with
// --ready, the ready window playing a 17-second MXF (docs/window.png), or,
// with --navigation, the notes' ticks on the timeline, the clock on the file's
// own timecode and the go-to field open (docs/navigation.png). With --size WxH
// the window takes that size first, as a reviewer sizes or maximises it on a
// laptop or a desk screen. Run under an X server:
//
//     source scripts/test-env
//     QT_QPA_PLATFORM=xcb DISPLAY=$ORMEL_XVFB_DISPLAY app_notes_screenshot docs/editor.png
//     QT_QPA_PLATFORM=xcb DISPLAY=$ORMEL_XVFB_DISPLAY app_notes_screenshot --ready docs/window.png
//     QT_QPA_PLATFORM=xcb DISPLAY=$ORMEL_XVFB_DISPLAY app_notes_screenshot --navigation
//         docs/navigation.png   (one line)

#include "app/main_window.h"
#include "app/start_up.h"
#include "engine/player.h"
#include "journal/journal.h"
#include "tests/app/window_access.h"
#include "tests/support/clips.h"
#include "tests/support/test_support.h"
#include "view/compliance_bar.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QSize>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// The window's size asked for on the command line; empty: the size it opens at.
QSize wanted_size;

// Runs the event loop until `done`, for at most `ms` milliseconds.
bool wait_for(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

void settle(int ms) {
    wait_for([] { return false; }, ms);
}

int save(QWidget& window, const QString& output) {
    if (!window.grab().save(output)) {
        std::fprintf(stderr, "cannot write %s\n", output.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}

// Shows the window and opens the video in it; false once reported.
bool show_ready(QWidget& main_window, const ormel::test::WindowAccess& window,
                const std::filesystem::path& video) {
    main_window.show();
    if (!wanted_size.isEmpty()) {
        // After the first show, where the window fits itself to the screen.
        settle(100);
        main_window.resize(wanted_size);
    }
    window.open_video(QString::fromStdString(video.string()));
    if (!wait_for([&] { return window.session().ready(); }, 30000)) {
        std::fprintf(stderr, "the clip did not become ready\n");
        return false;
    }
    return true;
}

// Waits for the badge's loudness and checks rows to give their verdicts; false
// once reported.
bool loudness_shown(const ormel::test::WindowAccess& window) {
    for (QLabel* row : {window.compliance()->loudness, window.compliance()->checks}) {
        if (!wait_for(
                [&] { return !row->isHidden() && !row->text().endsWith(QStringLiteral("…")); },
                60000)) {
            std::fprintf(stderr, "the loudness or the checks were not measured\n");
            return false;
        }
    }
    return true;
}

int shoot_ready(const QString& output) {
    using namespace ormel;
    test::TempDir folder;
    const std::filesystem::path video = folder / "spot-été-17s.mxf";
    std::filesystem::copy_file(test::clip_path(test::Clip::Mxf2997Tc, 17), video);
    Player player;
    MainWindow main_window(player, measure_loudness, measure_last_frame, measure_checks);
    const test::WindowAccess window(main_window);
    if (!show_ready(main_window, window, video) || !loudness_shown(window)) {
        return 1;
    }
    window.play_pause();
    const auto position = [&] {
        return player.number(QStringLiteral("time-pos"), 0.0).value_or(0.0);
    };
    if (!wait_for([&] { return position() >= 2.3; }, 30000)) {
        std::fprintf(stderr, "the clip did not play\n");
        return 1;
    }
    settle(60); // the clock, the timeline and the meter's refresh
    return save(main_window, output);
}

// The 32-second clip of both pictures of the notes, with its four notes.
std::filesystem::path clip_with_notes(const ormel::test::TempDir& folder) {
    const std::filesystem::path video = folder / "quai_nord.mxf";
    std::filesystem::copy_file(ormel::test::clip_path(ormel::test::Clip::Mxf2997Tc, 32), video);
    ormel::Journal journal(video);
    journal.save("Logo trop tôt.", 2.5);
    journal.save("Son coupé en fin de plan.\n\nVoir la version longue.", 6.04);
    journal.save("Fondu au noir manquant.", 14.2);
    journal.save("Bruit de fond à 24 s.", 24.024);
    return video;
}

int shoot_navigation(const QString& output) {
    using namespace ormel;
    test::TempDir folder;
    const std::filesystem::path video = clip_with_notes(folder);
    Player player;
    MainWindow main_window(player, measure_loudness, measure_last_frame, measure_checks);
    const test::WindowAccess window(main_window);
    if (!show_ready(main_window, window, video) || !loudness_shown(window)) {
        return 1;
    }
    window.notes_button()->click();
    window.notes().set_current_row(2);
    window.jump_to_note(2);
    window.toggle_source_clock();
    settle(800);
    window.open_go_to();
    window.transport().go_to_field()->setText(QStringLiteral("01:00:24;00"));
    settle(200);
    return save(main_window, output);
}

int shoot(const QString& output) {
    using namespace ormel;
    test::TempDir folder;
    const std::filesystem::path video = clip_with_notes(folder);

    Player player;
    int status = 0;
    {
        MainWindow main_window(player, measure_loudness, measure_last_frame, measure_checks);
        const test::WindowAccess window(main_window);
        if (!show_ready(main_window, window, video) || !loudness_shown(window)) {
            return 1;
        }
        window.session().seek_to(9.5);
        settle(800);
        window.notes_button()->click();
        window.notes().set_current_row(1);
        window.start_note(QStringLiteral("Le bandeau du titre arrive une image trop tôt ; "
                                         "le décaler d’une image."));
        settle(800);
        status = save(main_window, output);
        window.editor()->close_draft();
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "--size") {
        int width = 0;
        int height = 0;
        if (std::sscanf(args[1].c_str(), "%dx%d", &width, &height) == 2) {
            wanted_size = QSize(width, height);
        }
        args.erase(args.begin(), args.begin() + 2);
    }
    const std::string mode = args.size() == 2 ? args[0] : "";
    if (args.empty() || args.size() > 2 ||
        (args.size() == 2 && mode != "--ready" && mode != "--navigation")) {
        std::fprintf(stderr, "usage: %s [--size WxH] [--ready | --navigation] OUTPUT.png\n",
                     argv[0]);
        return 2;
    }
    const QString output = QString::fromLocal8Bit(args.back().c_str());
    int qt_argc = 1;
    std::unique_ptr<QApplication> application = ormel::make_application(qt_argc, argv);
    // The pictures show the window's defaults, never the choices kept by whoever
    // takes them.
    const ormel::test::TempDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(settings.path().string()));
    try {
        if (mode == "--ready") {
            return shoot_ready(output);
        }
        return mode == "--navigation" ? shoot_navigation(output) : shoot(output);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
