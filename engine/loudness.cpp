#include "engine/loudness.h"

#include "engine/filter_text.h"

#include <QFile>
#include <QMap>
#include <algorithm>
#include <cmath>
#include <mpv/client.h>
#include <vector>

namespace ormel {

namespace {

constexpr const char* LABEL = "loudness";
// libmpv's published values, as a PlayerEvent carries them.
constexpr int NOTHING_TO_PLAY = -16;
constexpr int END_EOF = 0;
static_assert(NOTHING_TO_PLAY == MPV_ERROR_NOTHING_TO_PLAY);
static_assert(END_EOF == MPV_END_FILE_REASON_EOF);

// ebur128 gives -70 (its absolute gate) when no block counts, and about -120.7
// for a window of digital silence.
constexpr double NO_PROGRAMME = -70.0;
constexpr double SILENT_WINDOW = -120.0;

// Loudness and sample peaks at the file's own rate; then the true peak, as
// BS.1770 measures it: oversampled to 192 kHz (4× at 48 kHz, 4.35× at 44.1 kHz,
// 2× at 96 kHz), the highest sample of each 100 ms block. A short interpolator
// (12 taps a phase, Blackman-Nuttall) reads a steady tone within 0.1 dB and
// rings little where a sound starts or stops abruptly; FFmpeg's own true peak
// (ebur128's peak=true) and longer filters read a steady 12 kHz tone up to
// 0.6 dB high there. In floating point, so that peaks above full scale are not
// clipped.
constexpr const char* MEASURING_CHAIN =
    "ebur128=peak=sample:metadata=1,"
    "aresample=192000:filter_size=12:filter_type=blackman_nuttall:osf=flt,"
    "astats=metadata=1:reset=1:measure_perchannel=Peak_level:measure_overall=none";

std::optional<double> number_of(const QByteArray& text) {
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const std::optional<double> number = parse_number(QString::fromLatin1(text));
    if (!number || std::isnan(*number)) {
        return std::nullopt;
    }
    return number;
}

double decibels(double linear) {
    return linear > 0 ? 20.0 * std::log10(linear) : SILENT;
}

// EBU Tech 3342's loudness range over short-term values: those above −70 LUFS
// and no more than 20 LU below their energy mean, from the 10th to the 95th
// percentile.
double loudness_range(std::vector<double> values) {
    std::erase_if(values, [](double value) { return !(value > NO_PROGRAMME); });
    if (values.empty()) {
        return 0;
    }
    double energy = 0;
    for (const double value : values) {
        energy += std::pow(10.0, value / 10.0);
    }
    const double gate = 10.0 * std::log10(energy / static_cast<double>(values.size())) - 20.0;
    std::erase_if(values, [gate](double value) { return value < gate; });
    std::sort(values.begin(), values.end());
    const auto at = [&values](double fraction) {
        return values[static_cast<std::size_t>(static_cast<double>(values.size() - 1) * fraction +
                                               0.5)];
    };
    return at(0.95) - at(0.10);
}

} // namespace

std::optional<Loudness> parse_loudness_log(const QByteArray& log) {
    Loudness loudness;
    QMap<QByteArray, QByteArray> last; // the keys of the last frame that ebur128 measured
    QMap<QByteArray, QByteArray> frame;
    // The highest oversampled peak, a linear factor of full scale, of the frames
    // closed so far.
    double oversampled = 0;
    double pending = 0; // that of the frame read last, counted once another follows
    const auto close_frame = [&] {
        if (frame.contains("lavfi.r128.I")) {
            last = frame;
        }
        double peak = 0;
        for (auto key = frame.constBegin(); key != frame.constEnd(); ++key) {
            if (key.key().startsWith("lavfi.astats.") && key.key().endsWith(".Peak_level")) {
                const std::optional<double> level = number_of(key.value());
                if (level && std::isfinite(*level)) {
                    peak = std::max(peak, std::pow(10.0, *level / 20.0));
                }
            }
        }
        oversampled = std::max(oversampled, pending);
        pending = peak;
        frame.clear();
    };
    const auto take = [](double& highest, const QByteArray& value) {
        const std::optional<double> number = number_of(value);
        if (number && *number > SILENT_WINDOW) {
            highest = std::max(highest, *number);
        }
    };
    bool final_measured = false; // whether the frame read last carries ebur128's keys
    // The range is taken from the short-term windows that end on each whole
    // second once the first is full, as libebur128 takes them: ebur128's own
    // range steps by 100 ms, and on a programme whose loudness swings every few
    // seconds the two differ by whole LU (3.5 LU on a 5.1 mix that swings by
    // 12 dB every 3 s), the 100 ms windows straddling the swings.
    std::vector<double> short_terms;
    int measured_frames = 0;
    for (const QByteArray& line : log.split('\n')) {
        if (line.startsWith("frame:")) {
            close_frame();
            final_measured = false;
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (equals < 0) {
            continue;
        }
        const QByteArray key = line.left(equals);
        const QByteArray value = line.mid(equals + 1).trimmed();
        frame.insert(key, value);
        if (key == "lavfi.r128.M") {
            take(loudness.max_momentary, value);
        } else if (key == "lavfi.r128.S") {
            take(loudness.max_short_term, value);
            ++measured_frames;
            const std::optional<double> number = number_of(value);
            if (number && measured_frames >= 30 && measured_frames % 10 == 0) {
                short_terms.push_back(*number);
            }
        } else if (key == "lavfi.r128.I") {
            final_measured = true;
        }
    }
    close_frame();
    // The resampler's flush at the end of the file is a frame of its own, the
    // last, without ebur128's keys: it interpolates the last samples against
    // silence that the file does not hold, and rings there. A frame without
    // them that others follow is the file's own last, partial block.
    if (final_measured) {
        oversampled = std::max(oversampled, pending);
    }

    const std::optional<double> integrated = number_of(last.value("lavfi.r128.I"));
    if (!integrated) {
        return std::nullopt;
    }
    loudness.integrated = *integrated <= NO_PROGRAMME ? SILENT : *integrated;
    loudness.range = loudness_range(std::move(short_terms));
    // One key a channel, "sample_peaks_ch0" onwards, each the channel's highest
    // sample so far as a linear factor of full scale: the true peak is never
    // below a sample, the last ones (held by the flush) included.
    double peak = oversampled;
    for (int channel = 0;; ++channel) {
        const QByteArray key = "lavfi.r128.sample_peaks_ch" + QByteArray::number(channel);
        const std::optional<double> value = number_of(last.value(key));
        if (!value) {
            break;
        }
        peak = std::max(peak, *value);
        loudness.channels = channel + 1;
    }
    if (loudness.channels == 0) {
        return std::nullopt;
    }
    loudness.true_peak = decibels(peak);
    return loudness;
}

QString loudness_filter(const QString& log_path) {
    return labelled_graph(QString::fromLatin1(LABEL),
                          QString::fromLatin1(MEASURING_CHAIN) +
                              QStringLiteral(",ametadata=mode=print:file=") + graph_path(log_path));
}

LoudnessMeasurement::LoudnessMeasurement(const QString& path) {
    if (!folder_.isValid()) {
        throw PlayerError(QStringLiteral("Mesure du loudness · ") + folder_.errorString());
    }
    log_path_ = folder_.filePath(QStringLiteral("frames.txt"));
    player_ = std::make_unique<Player>(PlayerSetup::sound_analysis());
    player_->set(QStringLiteral("af"), loudness_filter(log_path_));
    player_->command({QStringLiteral("loadfile"), path, QStringLiteral("replace")});
}

LoudnessMeasurement::~LoudnessMeasurement() = default;

void LoudnessMeasurement::finish(State state, const QString& failure) {
    state_ = state;
    failure_ = failure;
}

void LoudnessMeasurement::handle_event(const PlayerEvent& event) {
    if (event.id != END_FILE || state_ != State::Measuring) {
        return;
    }
    const auto [reason, error] = event.details.value_or(std::pair{END_EOF, 0});
    if (reason == END_EOF) {
        // The file is closed, and the filter's log with it: complete.
        QFile log(log_path_);
        if (log.open(QIODevice::ReadOnly)) {
            result_ = parse_loudness_log(log.readAll());
        }
        if (result_) {
            finish(State::Done);
        } else {
            finish(State::Failed, QStringLiteral("Le filtre de mesure n’a rien donné."));
        }
    } else if (reason == END_ERROR && error == NOTHING_TO_PLAY) {
        finish(State::NoAudio);
    } else if (reason == END_ERROR) {
        finish(State::Failed, player_->error_text(error));
    } else {
        finish(State::Failed, QStringLiteral("La lecture du son s’est arrêtée avant la fin."));
    }
}

LoudnessMeasurement::State LoudnessMeasurement::poll() {
    if (state_ != State::Measuring) {
        return state_;
    }
    player_->events([this](const PlayerEvent& event) { handle_event(event); });
    if (state_ != State::Measuring) {
        // Closed once the drain is over; an idle player closes quickly.
        player_.reset();
    }
    return state_;
}

std::unique_ptr<LoudnessMeasurement> measure_loudness(const QString& path) {
    return std::make_unique<LoudnessMeasurement>(path);
}

} // namespace ormel
