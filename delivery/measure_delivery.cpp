#include "delivery/measure_delivery.h"

#include "delivery/measured_loudness.h"
#include "engine/checks.h"
#include "engine/frame_grabber.h"
#include "engine/last_frame.h"
#include "engine/loudness.h"
#include "journal/timecode.h"

#include <chrono>
#include <memory>
#include <thread>

namespace ormel {

namespace {

// How often the measurements are moved on: as the window's poll.
constexpr std::chrono::milliseconds POLL_INTERVAL(12);

QString path_text(const std::filesystem::path& path) {
    return QString::fromStdU16String(path.u16string());
}

// Starts a measurement, keeping the reason when it cannot start.
template <typename Measurement, typename Start>
std::unique_ptr<Measurement> started(Start start, QString& failure) {
    try {
        return start();
    } catch (const PlayerError& error) {
        failure = error.message();
        return nullptr;
    }
}

} // namespace

DeliveryReport measure_delivery(const std::filesystem::path& video, const Destination& destination,
                                MediaFacts* facts_out) {
    const QString path = path_text(std::filesystem::absolute(video));
    DeliveryInputs inputs;
    {
        // The facts as the window reads them; a file that does not open ends here.
        const FrameGrabber opened(path);
        inputs.facts = opened.facts();
    }
    if (facts_out != nullptr) {
        *facts_out = inputs.facts;
    }

    QString loudness_failure;
    QString last_frame_failure;
    const CheckSettings settings = measurement_settings(destination);
    auto checks = started<CheckMeasurement>(
        [&] { return std::make_unique<CheckMeasurement>(path, settings); }, inputs.checks_failure);
    auto loudness =
        started<LoudnessMeasurement>([&] { return measure_loudness(path); }, loudness_failure);
    auto last =
        started<LastFrameMeasurement>([&] { return measure_last_frame(path); }, last_frame_failure);
    for (;;) {
        bool measuring = false;
        if (checks && checks->poll() == CheckMeasurement::State::Measuring) {
            measuring = true;
        }
        if (loudness && loudness->poll() == LoudnessMeasurement::State::Measuring) {
            measuring = true;
        }
        if (last && last->poll() == LastFrameMeasurement::State::Measuring) {
            measuring = true;
        }
        if (!measuring) {
            break;
        }
        std::this_thread::sleep_for(POLL_INTERVAL);
    }

    if (checks) {
        inputs.checks_state = checks->state();
        inputs.checks = checks->findings();
        inputs.checks_failure = checks->failure();
        inputs.interrupted_at = checks->interrupted_at();
    } else {
        inputs.checks_state = CheckMeasurement::State::Failed;
    }
    inputs.loudness =
        report_of(loudness.get(), loudness_failure, delivery_standard(destination.loudness_key));
    if (last && last->last_frame_time().has_value() && inputs.facts.fps.has_value()) {
        inputs.last_frame = static_cast<long long>(frame_of_position(
            stored_frame_start(*last->last_frame_time(), inputs.facts.fps), inputs.facts.fps));
    }
    return judge_delivery(destination, inputs);
}

} // namespace ormel
