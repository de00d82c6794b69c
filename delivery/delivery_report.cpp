#include "delivery/delivery_report.h"

#include "journal/errors.h"
#include "journal/timecode.h"

#include <algorithm>
#include <cmath>

namespace ormel {

namespace {

QString seconds_text(double seconds) {
    return french_decimal(seconds, 2) + QStringLiteral(" s");
}

QString percent_text(double share) {
    return french_decimal(100 * share, 1) + QStringLiteral(" %");
}

QString detail_of(const Finding& finding) {
    switch (finding.kind) {
    case FindingKind::VideoLevels:
        return QString(QChar::fromLatin1(finding.component)) + QStringLiteral(" ") +
               QString::number(std::lround(finding.value)) + QStringLiteral(" sur ") +
               percent_text(finding.share) + QStringLiteral(" de l’image");
    case FindingKind::Black:
        return QStringLiteral("image noire pendant ") + seconds_text(finding.value);
    case FindingKind::Freeze:
        return QStringLiteral("image figée pendant ") + seconds_text(finding.value);
    case FindingKind::Silence:
        return QStringLiteral("silence pendant ") + seconds_text(finding.value);
    case FindingKind::Flashes:
        return QString::number(std::lround(finding.value)) +
               QStringLiteral(" flashs en une seconde sur ") + percent_text(finding.share) +
               QStringLiteral(" de l’écran (indication, pas une certification)");
    case FindingKind::RedFlashes:
        return QString::number(std::lround(finding.value)) +
               QStringLiteral(" flashs rouges saturés en une seconde sur ") +
               percent_text(finding.share) +
               QStringLiteral(" de l’écran (indication, pas une certification)");
    }
    return {};
}

CheckKind kind_of(FindingKind kind) {
    switch (kind) {
    case FindingKind::VideoLevels:
        return CheckKind::VideoLevels;
    case FindingKind::Black:
        return CheckKind::Black;
    case FindingKind::Freeze:
        return CheckKind::Freeze;
    case FindingKind::Silence:
        return CheckKind::Silence;
    case FindingKind::Flashes:
    case FindingKind::RedFlashes:
        return CheckKind::Flashes;
    }
    return CheckKind::VideoLevels;
}

bool asks_for(const Destination& destination, CheckKind kind) {
    return kind == CheckKind::Reading ||
           std::find(destination.kinds.begin(), destination.kinds.end(), kind) !=
               destination.kinds.end();
}

// The last picture's frame: the one learned, or the duration's count.
std::optional<long long> last_frame_of(const DeliveryInputs& inputs) {
    if (inputs.last_frame.has_value()) {
        return inputs.last_frame;
    }
    return last_frame(inputs.facts.duration, inputs.facts.fps);
}

// Whether a measured stretch is a finding for the destination: black and
// silence are measured from the shorter of their edge and general lengths; a
// frozen picture at the very end may be the end hold it asks for.
bool reported(const Finding& finding, const Destination& destination,
              std::optional<long long> last) {
    const bool at_head = finding.first_frame == 0;
    const bool at_tail = last.has_value() && finding.last_frame >= *last;
    const auto judged = [&](double general, std::optional<double> edge,
                            std::optional<double> head = std::nullopt) {
        if (at_head && head.has_value()) {
            return finding.value >= *head;
        }
        if ((at_head || at_tail) && edge.has_value()) {
            return finding.value >= *edge;
        }
        return finding.value >= general;
    };
    switch (finding.kind) {
    case FindingKind::Black:
        return judged(destination.checks.black_seconds, destination.edge_black_seconds,
                      destination.head_black_seconds);
    case FindingKind::Silence:
        return judged(destination.checks.silence_seconds, destination.edge_silence_seconds);
    case FindingKind::Freeze:
        return !(at_tail && destination.end_hold_seconds.has_value() &&
                 finding.value <= *destination.end_hold_seconds);
    default:
        return true;
    }
}

// Whether the kind is judged from the file's own facts rather than measured.
bool from_facts(CheckKind kind) {
    return kind == CheckKind::StartTimecode || kind == CheckKind::Format;
}

QString whole_number(int value) {
    // Thousands apart by a narrow no-break space, as French writes them.
    QString digits = QString::number(value);
    for (auto i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) {
        digits.insert(i, QChar(0x202F));
    }
    return digits;
}

QString rate_number(double rate) {
    return french_decimal(rate, std::abs(rate - std::round(rate)) < 0.005 ? 0 : 2);
}

// "25 ou 50", "2, 4 ou 6".
template <typename Value, typename Text>
QString any_of_texts(const std::vector<Value>& values, Text text) {
    QString joined;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            joined += i + 1 == values.size() ? QStringLiteral(" ou ") : QStringLiteral(", ");
        }
        joined += text(values[i]);
    }
    return joined;
}

QString scan_text(bool interlaced) {
    return interlaced ? QStringLiteral("entrelacé") : QStringLiteral("progressif");
}

QString channels_text(int channels) {
    return channels == 1 ? QStringLiteral("1 canal")
                         : whole_number(channels) + QStringLiteral(" canaux");
}

DeliveryFinding whole_file(CheckKind kind, QString detail) {
    DeliveryFinding finding;
    finding.kind = kind;
    finding.detail = std::move(detail);
    return finding;
}

// The figures of the format that differ from what the destination expects, one
// finding each; a figure the destination leaves open, or that the player could
// not tell of the scan, is not judged.
std::vector<DeliveryFinding> format_findings(const FormatExpectation& expected,
                                             const MediaFacts& facts) {
    std::vector<DeliveryFinding> found;
    const auto differs = [&](const QString& wanted, const QString& actual) {
        found.push_back(
            whole_file(CheckKind::Format, wanted + QStringLiteral(" attendu, ") + actual));
    };
    if (expected.width.has_value() || expected.height.has_value()) {
        const auto size = [](std::optional<int> width, std::optional<int> height) {
            return (width ? QString::number(*width) : QStringLiteral("?")) + QStringLiteral(" × ") +
                   (height ? QString::number(*height) : QStringLiteral("?"));
        };
        const bool same = (!expected.width || facts.width == expected.width) &&
                          (!expected.height || facts.height == expected.height);
        if (!same) {
            differs(size(expected.width, expected.height), facts.width || facts.height
                                                               ? size(facts.width, facts.height)
                                                               : QStringLiteral("pas d’image"));
        }
    }
    if (!expected.rates.empty()) {
        const bool same =
            facts.fps.has_value() &&
            std::any_of(expected.rates.begin(), expected.rates.end(),
                        [&](double rate) { return std::abs(*facts.fps - rate) < 0.001; });
        if (!same) {
            const QString unit = QStringLiteral(" i/s");
            differs(any_of_texts(expected.rates, rate_number) + unit,
                    facts.fps ? rate_number(*facts.fps) + unit
                              : QStringLiteral("cadence inconnue"));
        }
    }
    if (expected.interlaced.has_value() && facts.interlaced.has_value() &&
        *facts.interlaced != *expected.interlaced) {
        differs(scan_text(*expected.interlaced), scan_text(*facts.interlaced));
    }
    if (!expected.audio_channels.empty()) {
        const bool same = facts.audio_channels.has_value() &&
                          std::find(expected.audio_channels.begin(), expected.audio_channels.end(),
                                    *facts.audio_channels) != expected.audio_channels.end();
        if (!same) {
            const std::vector<int>& wanted = expected.audio_channels;
            QString text =
                any_of_texts(wanted, [](int channels) { return whole_number(channels); });
            text += wanted.size() == 1 && wanted.front() == 1 ? QStringLiteral(" canal")
                                                              : QStringLiteral(" canaux");
            differs(QStringLiteral("son sur ") + text, facts.audio_channels
                                                           ? channels_text(*facts.audio_channels)
                                                           : QStringLiteral("pas de son"));
        }
    }
    if (expected.sample_rate.has_value() && facts.sample_rate != expected.sample_rate) {
        differs(whole_number(*expected.sample_rate) + QStringLiteral(" Hz"),
                facts.sample_rate ? whole_number(*facts.sample_rate) + QStringLiteral(" Hz")
                                  : QStringLiteral("pas de son"));
    }
    return found;
}

// The digits of a timecode label, whatever its separators.
QString timecode_digits(const QString& label) {
    QString digits;
    for (const QChar c : label) {
        if (c.isDigit()) {
            digits += c;
        } else if (c != QLatin1Char(':') && c != QLatin1Char(';') && c != QLatin1Char('.')) {
            return {};
        }
    }
    return digits.size() == 8 ? digits : QString();
}

std::optional<DeliveryFinding> start_finding(const QString& expected, const MediaFacts& facts) {
    if (!facts.source_timecode.has_value()) {
        return whole_file(CheckKind::StartTimecode,
                          expected + QStringLiteral(" attendu, aucun timecode déclaré"));
    }
    const QString declared = QString::fromStdString(*facts.source_timecode).trimmed();
    const QString digits = timecode_digits(declared);
    if (!digits.isEmpty() && digits == timecode_digits(expected)) {
        return std::nullopt;
    }
    return whole_file(CheckKind::StartTimecode, expected + QStringLiteral(" attendu, ") + declared);
}

// A black picture is a still one too: a freeze that lies within a stretch of
// black is that black, reported (or not) as black alone.
bool within_black(const Finding& finding, const std::vector<Finding>& measured) {
    return finding.kind == FindingKind::Freeze &&
           std::any_of(measured.begin(), measured.end(), [&finding](const Finding& black) {
               return black.kind == FindingKind::Black &&
                      black.first_frame <= finding.first_frame &&
                      finding.last_frame <= black.last_frame;
           });
}

QString measuring_caption(const DeliveryInputs& inputs) {
    if (!inputs.checks_state.has_value() ||
        *inputs.checks_state == CheckMeasurement::State::Measuring) {
        return QStringLiteral("Mesure…");
    }
    return inputs.checks_failure;
}

} // namespace

std::optional<bool> DeliveryReport::conforming() const {
    if (!findings.empty()) {
        return false;
    }
    for (const CheckVerdict& verdict : verdicts) {
        // The format and the start are judged at once: without a verdict, the
        // destination sets nothing to judge them on.
        if (!verdict.ok.has_value() && !from_facts(verdict.kind)) {
            return std::nullopt;
        }
    }
    return true;
}

DeliveryReport judge_delivery(const Destination& destination, const DeliveryInputs& inputs) {
    DeliveryReport report;
    report.destination = destination.name;
    const std::optional<long long> last = last_frame_of(inputs);
    const bool measured =
        inputs.checks_state.has_value() && *inputs.checks_state == CheckMeasurement::State::Done;
    const bool interrupted = inputs.interrupted_at.has_value();

    std::vector<DeliveryFinding> stretches;
    if (measured || interrupted) {
        for (const Finding& finding : inputs.checks) {
            const CheckKind kind = kind_of(finding.kind);
            if (!asks_for(destination, kind) || !reported(finding, destination, last) ||
                within_black(finding, inputs.checks)) {
                continue;
            }
            stretches.push_back({kind, finding.first_frame, finding.last_frame,
                                 finding.first_seconds, finding.last_seconds, detail_of(finding)});
        }
    }
    if (interrupted) {
        DeliveryFinding stop;
        stop.kind = CheckKind::Reading;
        stop.first_seconds = stop.last_seconds = *inputs.interrupted_at;
        if (inputs.facts.fps.has_value()) {
            const auto frame =
                static_cast<long long>(frame_of_position(*inputs.interrupted_at, inputs.facts.fps));
            stop.first_frame = stop.last_frame = frame;
        }
        stop.detail = QStringLiteral("Lecture interrompue à ") +
                      QString::fromStdString(timecode(*inputs.interrupted_at, inputs.facts.fps,
                                                      inputs.facts.drop_frame)) +
                      QStringLiteral(" : le fichier ne se décode pas jusqu’à sa fin");
        stretches.push_back(stop);
    }

    for (const CheckKind kind : destination.kinds) {
        CheckVerdict verdict{kind, std::nullopt, {}};
        if (kind == CheckKind::Loudness) {
            if (inputs.loudness.has_value()) {
                verdict.ok = inputs.loudness->ok;
                verdict.caption = inputs.loudness->caption;
                if (inputs.loudness->ok == false) {
                    DeliveryFinding loud;
                    loud.kind = CheckKind::Loudness;
                    loud.detail = inputs.loudness->reasons.join(QStringLiteral(" ; "));
                    report.findings.push_back(loud);
                }
            } else {
                verdict.caption = QStringLiteral("Mesure…");
            }
        } else if (kind == CheckKind::Format) {
            const FormatExpectation& expected = destination.format;
            const bool expects = expected.width || expected.height || !expected.rates.empty() ||
                                 expected.interlaced || !expected.audio_channels.empty() ||
                                 expected.sample_rate;
            if (expects) {
                const std::vector<DeliveryFinding> found = format_findings(expected, inputs.facts);
                verdict.ok = found.empty();
                report.findings.insert(report.findings.end(), found.begin(), found.end());
            } else {
                verdict.caption = QStringLiteral("Non vérifié");
            }
        } else if (kind == CheckKind::StartTimecode) {
            if (destination.format.start_timecode.has_value()) {
                const std::optional<DeliveryFinding> found =
                    start_finding(*destination.format.start_timecode, inputs.facts);
                verdict.ok = !found.has_value();
                if (found.has_value()) {
                    report.findings.push_back(*found);
                }
            } else {
                verdict.caption = QStringLiteral("Non vérifié");
            }
        } else if (measured && kind == CheckKind::Silence && !inputs.facts.audio_channels) {
            // No sound at all is the longest silence there is, never a clean one.
            verdict.ok = false;
            DeliveryFinding mute;
            mute.kind = CheckKind::Silence;
            mute.detail = QStringLiteral("aucune piste son : le fichier est muet");
            report.findings.push_back(mute);
        } else if (measured) {
            verdict.ok = std::none_of(stretches.begin(), stretches.end(),
                                      [kind](const DeliveryFinding& f) { return f.kind == kind; });
        } else {
            verdict.caption = measuring_caption(inputs);
            if (interrupted &&
                std::any_of(stretches.begin(), stretches.end(),
                            [kind](const DeliveryFinding& f) { return f.kind == kind; })) {
                verdict.ok = false;
            }
        }
        report.verdicts.push_back(verdict);
    }
    if (interrupted || (inputs.checks_state == CheckMeasurement::State::Failed)) {
        report.verdicts.push_back({CheckKind::Reading, false, measuring_caption(inputs)});
        if (!interrupted) {
            DeliveryFinding failed;
            failed.kind = CheckKind::Reading;
            failed.detail = inputs.checks_failure;
            report.findings.push_back(failed);
        }
    }
    std::stable_sort(stretches.begin(), stretches.end(),
                     [](const DeliveryFinding& a, const DeliveryFinding& b) {
                         return a.first_seconds < b.first_seconds;
                     });
    report.findings.insert(report.findings.end(), stretches.begin(), stretches.end());
    return report;
}

QString finding_span(const DeliveryFinding& finding, const MediaFacts& facts) {
    if (!finding.first_frame.has_value() || !facts.fps.has_value()) {
        return {};
    }
    long long start = 0;
    if (facts.source_timecode.has_value() && declared_drop_frame(facts.source_timecode)) {
        try {
            start = frame_of_timecode(*facts.source_timecode, facts.fps, facts.drop_frame);
        } catch (const ContentError&) {
            start = 0; // a label this counting has no frame for: counted from zero
        }
    }
    const std::uint64_t nominal = nominal_rate(facts.fps);
    const auto label = [&](long long frame) {
        return QString::fromStdString(frame_label(
            static_cast<std::uint64_t>(std::max(0LL, start + frame)), nominal, facts.drop_frame));
    };
    const long long last = finding.last_frame.value_or(*finding.first_frame);
    if (last == *finding.first_frame) {
        return label(*finding.first_frame);
    }
    return label(*finding.first_frame) + QStringLiteral("–") + label(last);
}

QString finding_line(const DeliveryFinding& finding, const MediaFacts& facts) {
    const QString span = finding_span(finding, facts);
    QString line = span.isEmpty() ? QString() : span + QStringLiteral(" · ");
    line += check_name(finding.kind);
    if (!finding.detail.isEmpty()) {
        line += QStringLiteral(" · ") + finding.detail;
    }
    return line;
}

QString delivery_summary(const DeliveryReport& report) {
    const std::optional<bool> conforming = report.conforming();
    if (!conforming.has_value()) {
        return QStringLiteral("Livraison : à vérifier");
    }
    if (*conforming) {
        return QStringLiteral("Livraison : conforme");
    }
    const auto count = report.findings.size();
    return QStringLiteral("Livraison : non conforme (%1 %2)")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("constat") : QStringLiteral("constats"));
}

} // namespace ormel
