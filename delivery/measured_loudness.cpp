#include "delivery/measured_loudness.h"

namespace ormel {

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

} // namespace ormel
