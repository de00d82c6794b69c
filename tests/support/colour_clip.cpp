#include "tests/support/colour_clip.h"

#include "tests/support/clips.h"
#include "tests/support/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace ormel::test {

std::filesystem::path colour_clip(ColourClip clip, double seconds_each) {
    const char* stem = clip == ColourClip::Mkv25       ? "colours25"
                       : clip == ColourClip::Mxf2997Df ? "colours2997"
                                                       : "colours1080";
    const char* extension = clip == ColourClip::Mxf2997Df ? ".mxf" : ".mkv";
    const char* rate = clip == ColourClip::Mxf2997Df ? "30000/1001" : "25";
    const char* size = clip == ColourClip::Mkv1080 ? "1920x1080" : "320x240";
    char length[32];
    std::snprintf(length, sizeof length, "%.3f", seconds_each);

    const auto folder = binary_dir() / "clips";
    std::filesystem::create_directories(folder);
    const auto target = folder / (std::string(stem) + "-" + length + "s" + extension);
    if (std::filesystem::exists(target)) {
        return target;
    }
    std::vector<std::string> argv;
    std::string graph;
    const char* names[] = {"red", "lime", "blue", "white"};
    for (int i = 0; i < 4; ++i) {
        argv.insert(argv.end(), {"-f", "lavfi", "-i",
                                 std::string("color=c=") + names[i] + ":s=" + size + ":r=" + rate +
                                     ":d=" + length});
        graph += "[" + std::to_string(i) + ":v]";
    }
    graph += "concat=n=4:v=1:a=0[v]";
    argv.insert(argv.end(), {"-filter_complex", graph, "-map", "[v]"});
    if (clip == ColourClip::Mxf2997Df) {
        argv.insert(argv.end(), {"-c:v", "mpeg2video", "-q:v", "2", "-timecode", "01:00:00;00"});
    } else {
        argv.insert(argv.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
        if (clip == ColourClip::Mkv1080) {
            argv.insert(argv.end(), {"-g", "250"});
        } else {
            argv.insert(argv.end(), {"-metadata", "timecode=10:00:00:00"});
        }
    }
    make_clip(target, argv);
    return target;
}

bool near(const Colour& a, const Colour& b, int tolerance) {
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance;
}

} // namespace ormel::test
