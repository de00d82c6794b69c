// The loudness row of the badge: each opened file is measured in the background
// from the opening on, by a headless player of its own, and judged against the
// delivery standard that the reviewer chose in the badge's menu.

#include "app/main_window.h"
#include "app/settings.h"
#include "view/compliance_bar.h"

#include <QLabel>

namespace ormel {

std::unique_ptr<LoudnessMeasurement> measure_loudness(const QString& path) {
    return std::make_unique<LoudnessMeasurement>(path);
}

void MainWindow::start_loudness_measurement(const QString& path) {
    // The last file's measurement, if still running, ends here.
    loudness_measurement.reset();
    loudness_start_failure.clear();
    if (!start_loudness) {
        return;
    }
    try {
        loudness_measurement = start_loudness(path);
    } catch (const PlayerError& error) {
        loudness_start_failure = error.message();
    }
}

void MainWindow::poll_loudness() {
    // Once it has ended the measurement is left alone: its row is shown once.
    if (!loudness_measurement ||
        loudness_measurement->state() != LoudnessMeasurement::State::Measuring) {
        return;
    }
    if (loudness_measurement->poll() != LoudnessMeasurement::State::Measuring) {
        // Its player is closed already; the figures stay.
        show_loudness();
    }
}

LoudnessReport report_of(const LoudnessMeasurement* measurement, const QString& start_failure,
                         const DeliveryStandard& standard) {
    if (measurement == nullptr) {
        return loudness_failed(standard, start_failure);
    }
    switch (measurement->state()) {
    case LoudnessMeasurement::State::Measuring:
        break;
    case LoudnessMeasurement::State::Done: {
        const Loudness& figures = *measurement->result();
        return judge_loudness({figures.integrated, figures.range, figures.true_peak,
                               figures.max_short_term, figures.max_momentary, figures.channels},
                              standard);
    }
    case LoudnessMeasurement::State::NoAudio:
        return loudness_without_sound(standard);
    case LoudnessMeasurement::State::Failed:
        return loudness_failed(standard, measurement->failure());
    }
    return loudness_measuring(standard);
}

LoudnessLine loudness_line(const LoudnessReport& report) {
    LoudnessLine line;
    const QString prefix = QStringLiteral("Loudness ");
    if (report.title.startsWith(prefix)) {
        line.figures = report.title.mid(prefix.size()).toStdString();
    }
    line.ok = report.ok;
    line.caption = report.caption.toStdString();
    line.details = report.details.toStdString();
    return line;
}

void MainWindow::show_loudness() {
    if (!start_loudness) {
        return;
    }
    loudness_report = report_of(loudness_measurement.get(), loudness_start_failure,
                                delivery_standard(standard_key));
    // While the video opens the badge is hidden: it shows the row once ready.
    if (ready()) {
        compliance->show_loudness(loudness_report);
        place_overlays();
    }
}

void MainWindow::choose_standard(const QString& key) {
    standard_key = delivery_standard(key).key;
    compliance->set_standard(standard_key);
    if (!store_standard(standard_key)) {
        status->setText(
            QStringLiteral("Norme de livraison non enregistrée pour la prochaine fois."));
    }
    show_loudness();
}

} // namespace ormel
