#include "engine/loudness.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <algorithm>
#include <cmath>

namespace ormel {

namespace {

constexpr const char* LABEL = "loudness";
constexpr int MPV_ERROR_NOTHING_TO_PLAY = -16;
constexpr int END_EOF = 0;

// ebur128 gives -70 (its absolute gate) when no block counts, and about -120.7
// for a window of digital silence.
constexpr double NO_PROGRAMME = -70.0;
constexpr double SILENT_WINDOW = -120.0;

QString escaped(const QString& text, const QString& specials) {
    QString out;
    for (const QChar c : text) {
        if (specials.contains(c)) {
            out += QLatin1Char('\\');
        }
        out += c;
    }
    return out;
}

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

} // namespace

std::optional<Loudness> parse_loudness_log(const QByteArray& log) {
    Loudness loudness;
    QMap<QByteArray, QByteArray> last; // the keys of the frame read last
    QMap<QByteArray, QByteArray> frame;
    const auto close_frame = [&] {
        if (frame.contains("lavfi.r128.I")) {
            last = frame;
        }
        frame.clear();
    };
    const auto take = [](double& highest, const QByteArray& value) {
        const std::optional<double> number = number_of(value);
        if (number && *number > SILENT_WINDOW) {
            highest = std::max(highest, *number);
        }
    };
    for (const QByteArray& line : log.split('\n')) {
        if (line.startsWith("frame:")) {
            close_frame();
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
        }
    }
    close_frame();

    const std::optional<double> integrated = number_of(last.value("lavfi.r128.I"));
    const std::optional<double> range = number_of(last.value("lavfi.r128.LRA"));
    if (!integrated || !range) {
        return std::nullopt;
    }
    loudness.integrated = *integrated <= NO_PROGRAMME ? SILENT : *integrated;
    loudness.range = *range;
    // One key a channel, "true_peaks_ch0" onwards, each the channel's highest
    // true peak so far as a linear factor of full scale.
    double peak = 0;
    for (int channel = 0;; ++channel) {
        const QByteArray key = "lavfi.r128.true_peaks_ch" + QByteArray::number(channel);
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
    // Two levels of FFmpeg's escaping (the option's value, then the graph),
    // and libmpv's length prefix around the graph, so that any path passes.
    const QString value = escaped(QDir::fromNativeSeparators(log_path), QStringLiteral("\\':"));
    const QString graph =
        QStringLiteral("ebur128=peak=true:metadata=1,ametadata=mode=print:file=") +
        escaped(value, QStringLiteral("\\'[],;:="));
    return QStringLiteral("@") + QString::fromLatin1(LABEL) + QStringLiteral(":lavfi=graph=%") +
           QString::number(graph.toUtf8().size()) + QStringLiteral("%") + graph;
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
    } else if (reason == END_ERROR && error == MPV_ERROR_NOTHING_TO_PLAY) {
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

} // namespace ormel
