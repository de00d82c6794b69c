// The loudness row of the badge: each opened file is measured in the background
// from the opening on, by a headless player of its own, and judged against the
// delivery standard that the reviewer chose in the badge's menu.

#include "app/main_window.h"
#include "app/settings.h"
#include "view/compliance_bar.h"

#include <QLabel>

namespace ormel {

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
