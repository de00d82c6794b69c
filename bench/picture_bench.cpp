// What the video surface draws against FFmpeg's accurate conversion of the same
// frames, by SSIM and PSNR, for the application's own conversion and for other
// libmpv options.
//
// Run, from the top of the repository (needs ffmpeg; scripts/setup):
//   scripts/build --target picture_bench &&
//   build/bench/picture_bench [--work=FOLDER] [--only] [--vlc] [name:prop=value,prop=value ...]
// The clips are generated with ffmpeg into the work folder (default: a folder
// beside this executable) and kept; the pictures compared go to its "frames"
// folder. Variants given on the command line are measured after the default ones,
// or alone with --only; "name:" with no properties is the application's own.
// --vlc adds the same clips as VLC shows them (cvlc, Xvfb, xdotool, xwininfo, xwd:
// scripts/setup --bench).
#include "app/start_up.h"
#include "bench/picture_quality.h"
#include "engine/player.h"

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    fs::path work = fs::canonical("/proc/self/exe").parent_path() / "bench-data" / "picture";
    bool only_given = false;
    bool with_vlc = false;
    std::vector<ormel::bench::Variant> given;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg.rfind("--work=", 0) == 0) {
                work = arg.substr(7);
            } else if (arg == "--vlc") {
                with_vlc = true;
            } else if (arg == "--only") {
                only_given = true;
            } else {
                given.push_back(ormel::bench::parse_variant(arg));
            }
        }
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "picture_bench: %s\n", e.what());
        return 2;
    }
    std::vector<ormel::bench::Variant> variants =
        only_given ? std::vector<ormel::bench::Variant>{} : ormel::bench::default_variants();
    variants.insert(variants.end(), given.begin(), given.end());
    if (variants.empty()) {
        std::fprintf(stderr, "picture_bench: --only needs at least one variant\n");
        return 2;
    }

    // The program's own application object: C numbers for libmpv.
    int app_argc = 1;
    char* app_argv[] = {argv[0], nullptr};
    const std::unique_ptr<QApplication> app = ormel::make_application(app_argc, app_argv);
    try {
        const auto start = std::chrono::steady_clock::now();
        std::printf("Work folder: %s\nlibmpv: %s (ORMEL_MPV_DLL chooses another)\n", work.c_str(),
                    ormel::load_library().path().c_str());
        ormel::bench::print_harness(ormel::bench::check_harness(work));
        auto rows = ormel::bench::measure_picture_quality(work, variants);
        if (with_vlc) {
            // VLC's figures are a comparison: without them the table still stands.
            try {
                const auto vlc = ormel::bench::measure_vlc_quality(work);
                rows.insert(rows.end(), vlc.begin(), vlc.end());
            } catch (const std::exception& e) {
                std::printf("VLC not measured: %s\n", e.what());
            }
        }
        ormel::bench::print_quality(rows);
        std::printf(
            "Run time: %.1f s\n",
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "picture_bench: %s\n", e.what());
        return 1;
    }
}
