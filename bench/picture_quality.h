#pragma once

// How faithfully the video surface draws a frame: for generated clips (colour
// bars, fine text, a zone plate, a skin-tone gradient; 4:2:0 8-bit, 720p, 1080p
// and 2160p, BT.709 tagged and untagged), what VideoSurface shows (its grab()) is
// compared with FFmpeg's accurate conversion of the same frame to the same size,
// by FFmpeg's own SSIM and PSNR filters. Needs ffmpeg at run time, and a
// QApplication (offscreen will do) in the caller.

#include <QSize>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ormel::bench {

inline constexpr double SSIM_TARGET = 0.98;

// A way of converting frames: libmpv properties set on the player before the
// clips are loaded. No properties: the application's own choice.
struct Variant {
    std::string name;
    std::vector<std::pair<std::string, std::string>> properties;
};

// The application, then cheaper and other libmpv conversions worth comparing.
std::vector<Variant> default_variants();

// "name:prop=value,prop=value" (the part after the colon may be empty). Throws
// std::invalid_argument on text of another form.
Variant parse_variant(std::string_view text);

// Surface sizes: below, at and above the largest frame the surface renders
// (the last is drawn by enlarging a 1920 × 1080 frame).
std::vector<QSize> default_render_sizes();

struct QualityRow {
    std::string clip; // file name in the work folder
    int frame = 0;    // index in the clip, from 0
    QSize size;       // the surface's size, that of both pictures compared
    std::string variant;
    double psnr = 0; // dB over all channels; infinity for identical pictures
    double ssim = 0; // over all channels
    // Per channel as the filter names them (R, G, B).
    std::vector<std::pair<std::string, double>> ssim_channels;
};

// The worst row of one surface size and variant.
struct QualityMinimum {
    QSize size;
    std::string variant;
    double ssim = 0;
    std::string clip; // where it is reached
};

// Generates the clips into `work` (kept: existing ones are reused), then for
// each variant, clip, frame and size renders the frame through a Player and a
// VideoSurface, and compares it with the reference. Rows in that order. The
// references, and the surface's pictures that miss SSIM_TARGET, are kept in
// work/frames. Throws std::runtime_error.
std::vector<QualityRow>
measure_picture_quality(const std::filesystem::path& work, const std::vector<Variant>& variants,
                        const std::vector<QSize>& sizes = default_render_sizes());

// The same clips as VLC shows them (cvlc, software decoding, its xcb_x11 output,
// in a private Xvfb, its window resized with xdotool and captured with xwd once
// its picture has settled): the last frame, where --play-and-pause stops, every
// frame shown (none dropped as late), against its reference. Variant
// "VLC xcb_x11". Needs cvlc, Xvfb, xdotool, xwininfo, xwd (scripts/setup --bench); as
// root, the unprivileged_uid library (a dependency of whatever links this).
std::vector<QualityRow>
measure_vlc_quality(const std::filesystem::path& work,
                    const std::vector<QSize>& sizes = default_render_sizes());

// By size, then variant in the order first met.
std::vector<QualityMinimum> minimum_ssim(const std::vector<QualityRow>& rows);

// The rows, then the minimum SSIM per size and variant against SSIM_TARGET,
// with how the reference is made.
void print_quality(const std::vector<QualityRow>& rows, std::FILE* out = stdout);

// The harness against itself, at 1920 × 1080: the 1080p colour bars' reference
// with itself (SSIM 1) and with a conversion by the wrong matrix (BT.601), and
// the 1080p zone plate's measured frame with the next one (a seek one frame off);
// both must score clearly lower.
struct HarnessCheck {
    double self_ssim = 0;
    double self_psnr = 0;
    double wrong_matrix_ssim = 0;
    double wrong_matrix_psnr = 0;
    double next_frame_ssim = 0;
    double next_frame_psnr = 0;
};
HarnessCheck check_harness(const std::filesystem::path& work);
void print_harness(const HarnessCheck& check, std::FILE* out = stdout);

} // namespace ormel::bench
