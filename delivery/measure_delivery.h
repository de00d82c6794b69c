#pragma once

// A whole file measured against a destination without a window: its facts
// read once, then the checks, the loudness and the last picture measured by
// headless players of their own, each driven to its end, and the verdict
// given as the badge gives it. For the command line's check and its report.

#include "delivery/delivery_report.h"
#include "delivery/destinations.h"
#include "engine/video_facts.h"

#include <filesystem>

namespace ormel {

// The verdict on `video` for `destination`, once every measurement has ended;
// `facts_out`, when given, receives the facts the findings' timecodes are
// counted with. A file that stops decoding early gives its "Lecture
// interrompue à …" finding. Throws PlayerError when the file cannot be opened
// at all (no libmpv, no video, nothing a decoder recognises). Blocks until
// done: a few seconds for a spot.
DeliveryReport measure_delivery(const std::filesystem::path& video, const Destination& destination,
                                MediaFacts* facts_out = nullptr);

} // namespace ormel
