// Main of the widget tests: one QApplication for the whole run, offscreen unless
// the environment names another platform. Offscreen, the run has screens of the
// sizes reviewers work on: a desk screen first (where windows open), then a
// laptop's area above its taskbar, a small screen and one below the window's
// minimum size, side by side.
#include <QApplication>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

const char* const SCREENS = R"({"screens": [
 {"name": "desk", "x": 0, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
 {"name": "laptop", "x": 1920, "y": 0, "width": 1366, "height": 728, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
 {"name": "small", "x": 3286, "y": 0, "width": 1024, "height": 600, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
 {"name": "tiny", "x": 4310, "y": 0, "width": 800, "height": 500, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
]})";

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    std::filesystem::path screens;
    if (platform == nullptr || std::strcmp(platform, "offscreen") == 0) {
        screens = std::filesystem::temp_directory_path() /
                  ("ormel-screens-" + std::to_string(getpid()) + ".json");
        std::ofstream(screens) << SCREENS;
        const std::string with_screens = "offscreen:configfile=" + screens.string();
        setenv("QT_QPA_PLATFORM", with_screens.c_str(), 1);
    }
    int result = 0;
    {
        QApplication app(argc, argv);
        // libmpv refuses to start unless numbers are formatted the C way.
        std::setlocale(LC_NUMERIC, "C");
        result = RUN_ALL_TESTS();
    }
    if (!screens.empty()) {
        std::error_code ignored;
        std::filesystem::remove(screens, ignored);
    }
    return result;
}
