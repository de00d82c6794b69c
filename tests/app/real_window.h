#pragma once

// A shown main window over the system's libmpv, for the tests that open real
// files: what an open ended in, and the process's resident memory.

#include "app/main_window.h"
#include "engine/player.h"
#include "engine/video_surface.h"
#include "tests/app/app_test_support.h"
#include "tests/app/window_access.h"
#include "tests/support/clips.h"

#include <QString>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace ormel::test {

// A bound for a stuck load, not a speed target.
inline constexpr int LOAD_WAIT_MS = 30000;

enum class Outcome {
    Ready,   // the video became ready
    Failed,  // libmpv could not play it: "Lecture impossible"
    Refused, // open_video warned and sent nothing
    Stuck,   // still opening when the wait ran out
};

inline void PrintTo(Outcome outcome, std::ostream* out) {
    const char* names[] = {"Ready", "Failed", "Refused", "Stuck"};
    *out << names[static_cast<int>(outcome)];
}

inline QString clip_file(Clip clip, double seconds = 2.0) {
    return QString::fromStdString(clip_path(clip, seconds).string());
}

// Resident memory of this process in KiB (VmRSS), 0 when it cannot be read.
inline long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return 0;
}

class RealWindowTest : public ::testing::Test {
protected:
    RealWindowTest() {
        unsetenv("ORMEL_MPV_DLL"); // the system's libmpv
        player.emplace();
        // The last picture is learned as start-up has it learned.
        window = std::make_unique<MainWindow>(*player, LoudnessStart{}, measure_last_frame);
        ui = WindowAccess(*window);
        window->show();
    }
    ~RealWindowTest() override {
        window.reset();
        player->close();
    }

    // Opens the file as the user would and waits until its load has ended.
    // The warning boxes that the open shows are dismissed and kept in `boxes`.
    Outcome open_and_settle(const QString& file) {
        boxes.clear();
        const BoxWatcher watcher({}, &boxes);
        ui.open_video(file);
        return settle();
    }

    // Waits for the load under way, if any, to end.
    Outcome settle() {
        if (!ui.session().loading()) {
            return Outcome::Refused;
        }
        if (!QTest::qWaitFor([&] { return !ui.session().loading(); }, LOAD_WAIT_MS)) {
            return Outcome::Stuck;
        }
        return ui.session().ready() ? Outcome::Ready : Outcome::Failed;
    }

    // A ready video whose picture has been drawn.
    bool shows_picture() {
        return ui.session().ready() &&
               QTest::qWaitFor([&] { return ui.video()->has_frame(); }, LOAD_WAIT_MS);
    }

    std::optional<Player> player;
    std::unique_ptr<MainWindow> window;
    WindowAccess ui; // the window's insides
    std::vector<Box> boxes;
};

} // namespace ormel::test
