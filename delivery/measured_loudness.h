#pragma once

// The verdict on a file's measured loudness against a delivery standard, as the
// badge, the report and the command line give it.

#include "delivery/loudness_verdict.h"
#include "engine/loudness.h"

#include <QString>

namespace ormel {

// What the badge's loudness row says of a measurement against a standard; a
// null measurement is one that could not start, for `start_failure`.
LoudnessReport report_of(const LoudnessMeasurement* measurement, const QString& start_failure,
                         const DeliveryStandard& standard);

} // namespace ormel
