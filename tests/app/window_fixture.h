#pragma once

// A main window over the fake libmpv, which records every call and plays
// scripted events, so that what the window sends can be read back exactly.

#include "app/main_window.h"
#include "app/widgets.h"
#include "engine/player.h"
#include "tests/app/app_test_support.h"
#include "tests/app/window_access.h"
#include "tests/engine/fake_mpv/fake_mpv_control.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QString>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ormel::test {

class WindowTest : public ::testing::Test {
protected:
    WindowTest() {
        fake.reset();
        fake.select();
        player.emplace();
        window = std::make_unique<MainWindow>(*player);
        ui = WindowAccess(*window);
        // Stopped so that each test drives the poll itself, one pass at a time.
        ui.timer()->stop();
        fake.clear_log();
    }

    ~WindowTest() override {
        window.reset();
        player->close();
    }

    // What the window sent: commands and property writes, in order, as
    // "command loadfile /x replace" or "set pause yes".
    std::vector<std::string> sent() const {
        std::vector<std::string> out;
        for (const std::string& line : fake.log()) {
            std::vector<std::string> fields = FakeMpv::fields(line);
            std::string kind;
            if (fields.front() == "mpv_command") {
                kind = "command";
            } else if (fields.front() == "mpv_set_property_string") {
                kind = "set";
            } else {
                continue;
            }
            for (std::size_t i = 1; i < fields.size(); ++i) {
                kind += " " + fields[i];
            }
            out.push_back(kind);
        }
        return out;
    }

    // A file that exists (the fake never reads it).
    QString media(const std::string& name = "clip.mxf") {
        const auto path = folder / name;
        write_file(path, "");
        return QString::fromStdString(path.string());
    }

    // Opens a video whose load the fake reports at once, with these properties,
    // and runs one poll pass: the window is then ready.
    void open_ready(const std::string& properties = "property duration 125.4\n"
                                                    "property container-fps 25\n"
                                                    "property video-out-params/aspect 1.777778\n"
                                                    "property time-pos 0\n"
                                                    "property pause yes\n",
                    const QString& file = {}) {
        fake.script("on command:loadfile event 8\non command:loadfile event 21\n" + properties);
        ui.open_video(file.isEmpty() ? media() : file);
        ui.session().tick();
        ASSERT_TRUE(ui.session().ready());
        fake.reset();
        fake.script(properties);
    }

    TempDir folder;
    FakeMpv fake;
    std::optional<Player> player;
    std::unique_ptr<MainWindow> window;
    WindowAccess ui; // the window's insides
};

} // namespace ormel::test
