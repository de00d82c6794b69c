// The PDF report of 100 notes on a 1920 × 1080 clip: its time per note, split into
// the pictures (an exact seek and a render by the offscreen player) and the rest
// (painting, compressing, the PDF itself). Target: the whole report well under a
// minute.
//
// Run, from the top of the repository (needs ffmpeg; scripts/setup):
//   scripts/build --target export_bench && build/bench/export_bench [work folder] [notes]
// The 60 s 1920 × 1080 H.264 clip with AAC stereo (test pattern, a key frame every
// 10 s, so that an exact seek decodes up to 250 frames) is generated with ffmpeg into the work
// folder (default: a folder beside this executable) and kept for the next run. The notes lie at
// random positions (fixed seed) over the clip, in journal order.

#include "app/start_up.h"
#include "export/export_notes.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <random>

namespace {

QString make_clip(const QString& folder) {
    QDir().mkpath(folder);
    const QString clip = QDir(folder).filePath(QStringLiteral("report-1080p-60s-aac.mkv"));
    if (QFileInfo::exists(clip)) {
        return clip;
    }
    std::printf("Making %s…\n", clip.toUtf8().constData());
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-nostdin", "-v",      "error",   "-y",
                  "-f",       "lavfi",   "-i",      "testsrc2=size=1920x1080:rate=25",
                  "-f",       "lavfi",   "-i",      "sine=frequency=1000:sample_rate=48000",
                  "-t",       "60",      "-ac",     "2",
                  "-c:v",     "libx264", "-preset", "veryfast",
                  "-pix_fmt", "yuv420p", "-g",      "250",
                  "-c:a",     "aac",     clip});
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", ffmpeg.readAllStandardError().constData());
        std::exit(1);
    }
    return clip;
}

} // namespace

int main(int argc, char** argv) {
    int qt_argc = 3;
    char platform[] = "-platform";
    char offscreen[] = "offscreen";
    char* qt_argv[] = {argv[0], platform, offscreen, nullptr};
    QGuiApplication application(qt_argc, qt_argv);
    ormel::use_font_stand_ins();
    std::setlocale(LC_NUMERIC, "C");

    const QString folder =
        argc > 1 ? QString::fromLocal8Bit(argv[1])
                 : QCoreApplication::applicationDirPath() + QStringLiteral("/export-bench");
    const int count = argc > 2 ? std::atoi(argv[2]) : 100;
    const QString clip = make_clip(folder);

    std::mt19937 random(14);
    std::uniform_real_distribution<double> position(0.0, 59.9);
    std::vector<ormel::Note> notes;
    for (int i = 0; i < count; ++i) {
        notes.push_back({position(random), "Remarque " + std::to_string(i + 1) +
                                               " : le plan est à reprendre, voir l’étalonnage."});
    }
    notes = ormel::Journal::order_notes(notes);

    QElapsedTimer timer;
    timer.start();
    ormel::FrameGrabber grabber(clip);
    const double open_ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    const ormel::VideoFacts facts = ormel::facts_of(clip.toStdString(), grabber.facts());

    double picture_ms = 0;
    timer.restart();
    const std::optional<QByteArray> pdf = ormel::report_pdf(
        facts, notes, QDateTime::currentDateTime(),
        [&](double seconds) {
            QElapsedTimer one;
            one.start();
            QImage image = grabber.frame_at(seconds, ormel::REPORT_PICTURE_PIXELS);
            picture_ms += static_cast<double>(one.nsecsElapsed()) / 1e6;
            return image;
        },
        [](std::size_t, std::size_t) { return true; });
    const double report_ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;

    std::printf("%d notes on a 60 s 1920 × 1080 H.264 + AAC clip (key frame every 10 s)\n", count);
    std::printf("  opening the offscreen player: %.0f ms\n", open_ms);
    std::printf("  whole report: %.2f s, %.1f ms a note\n", report_ms / 1000, report_ms / count);
    std::printf("  of which pictures: %.1f ms a note; painting and PDF: %.1f ms a note\n",
                picture_ms / count, (report_ms - picture_ms) / count);
    std::printf("  PDF: %.1f MB\n", static_cast<double>(pdf->size()) / 1e6);
    return 0;
}
