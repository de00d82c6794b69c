// Plays a clip to its end and prints "present=N absent=M": how many peak
// readings had both levels, and how many had neither. Exit status 2 when the
// clip does not play.

#include "engine/player.h"

#include <chrono>
#include <clocale>
#include <cstdio>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: player_levels_probe CLIP\n");
        return 2;
    }
    // libmpv refuses to start unless numbers are formatted the C way.
    std::setlocale(LC_NUMERIC, "C");
    try {
        ormel::Player player;
        player.set("pause", "yes");
        player.command({"loadfile", QString::fromLocal8Bit(argv[1]), "replace"});
        bool ready = false;
        bool failed = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!ready && !failed && std::chrono::steady_clock::now() < deadline) {
            player.events([&](const ormel::PlayerEvent& event) {
                ready = ready || event.id == ormel::PLAYBACK_RESTART;
                failed = failed || event.id == ormel::END_FILE;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!ready) {
            std::fprintf(stderr, "the clip did not play\n");
            return 2;
        }
        player.set("pause", "no");
        int present = 0;
        int absent = 0;
        int partial = 0;
        while (player.get("eof-reached") != QString("yes") &&
               std::chrono::steady_clock::now() < deadline) {
            player.events([](const ormel::PlayerEvent&) {});
            const auto [left, right] = player.levels();
            if (left && right) {
                ++present;
            } else if (!left && !right) {
                ++absent;
            } else {
                ++partial;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::printf("present=%d absent=%d partial=%d eof=%s\n", present, absent, partial,
                    player.get("eof-reached") == QString("yes") ? "yes" : "no");
        player.close();
    } catch (const ormel::PlayerError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
    return 0;
}
