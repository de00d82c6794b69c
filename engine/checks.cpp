#include "engine/checks.h"

#include "engine/filter_text.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>

namespace ormel {

namespace {

// Two decimals with the decimal comma, whatever the C library's locale.
QString french_seconds(double seconds) {
    return QString::number(seconds, 'f', 2).replace(u'.', u',');
}

constexpr const char* LABEL = "checks";
// The filters' logs, in the measurement's temporary folder.
constexpr const char* LUMA_LOG = "luma.txt";
constexpr const char* COLOUR_LOG = "colour.txt";
constexpr const char* FLASH_LOG = "flashes.txt";
constexpr const char* SOUND_LOG = "sound.txt";
constexpr int END_EOF = 0;

// How far short of the file's duration the decoding may end (the last
// frame's duration as the container rounds it) before the file counts as cut.
constexpr double END_SLACK_FRAMES = 3;
constexpr double END_SLACK_SECONDS = 0.15;

// The flash analysis's picture: the screen as 160 × 90 areas, whatever its
// shape, each area the mean of its pixels.
constexpr int FLASH_COLUMNS = 160;
constexpr int FLASH_ROWS = 90;

// Narrow-range 8-bit codes: black 16, white 235; the chroma's scale against
// the luma's.
constexpr double LUMA_SPAN = 219;
constexpr double CHROMA_SPAN = 224;

struct LoggedFrame {
    double pts = 0;
    QHash<QByteArray, QByteArray> keys;

    std::optional<double> number(const char* key) const {
        const auto found = keys.constFind(QByteArray(key));
        if (found == keys.constEnd()) {
            return std::nullopt;
        }
        const std::optional<double> value = parse_number(QString::fromLatin1(found.value()));
        if (!value || std::isnan(*value)) {
            return std::nullopt;
        }
        return value;
    }
    bool has(const char* key) const { return keys.contains(QByteArray(key)); }
};

// Thrown by the reading of the logs once it is told to stop.
struct Cancelled {};

// What metadata=mode=print writes: "frame:N    pts:P    pts_time:T", then the
// frame's keys one a line. `cancelled`, when given, is looked at every few
// thousand lines.
std::vector<LoggedFrame> parse_log(const QByteArray& log,
                                   const std::atomic<bool>* cancelled = nullptr) {
    constexpr int LINES_BETWEEN_LOOKS = 4096;
    int lines = 0;
    std::vector<LoggedFrame> frames;
    for (const QByteArray& line : log.split('\n')) {
        if (cancelled && ++lines % LINES_BETWEEN_LOOKS == 0 &&
            cancelled->load(std::memory_order_relaxed)) {
            throw Cancelled{};
        }
        if (line.startsWith("frame:")) {
            LoggedFrame frame;
            const qsizetype at = line.indexOf("pts_time:");
            if (at >= 0) {
                const std::optional<double> pts =
                    parse_number(QString::fromLatin1(line.mid(at + 9).trimmed()));
                if (pts && std::isfinite(*pts)) {
                    frame.pts = *pts;
                }
            }
            frames.push_back(std::move(frame));
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (equals < 0 || frames.empty()) {
            continue;
        }
        frames.back().keys.insert(line.left(equals), line.mid(equals + 1).trimmed());
    }
    return frames;
}

struct ParsedLogs {
    std::vector<LoggedFrame> luma;
    std::vector<LoggedFrame> colour;
    std::vector<LoggedFrame> changes;
    std::vector<LoggedFrame> sound;
};

ParsedLogs parse_logs(const CheckLogs& logs, const std::atomic<bool>* cancelled = nullptr) {
    return {parse_log(logs.luma, cancelled), parse_log(logs.colour, cancelled),
            parse_log(logs.flashes, cancelled), parse_log(logs.sound, cancelled)};
}

// The frames of the picture, to turn times into frame numbers: from their
// timestamps when the file has a picture, from the rate otherwise.
class FrameClock {
public:
    FrameClock(const std::vector<LoggedFrame>& frames, double rate) : rate_(rate) {
        pts_.reserve(frames.size());
        for (const LoggedFrame& frame : frames) {
            pts_.push_back(frame.pts);
        }
    }

    // The frame that starts nearest to `seconds`.
    long long nearest(double seconds) const {
        if (pts_.empty()) {
            return std::max(0LL, std::llround(seconds * rate_));
        }
        const auto after = std::lower_bound(pts_.begin(), pts_.end(), seconds);
        if (after == pts_.end()) {
            return static_cast<long long>(pts_.size()) - 1 +
                   std::llround((seconds - pts_.back()) * rate_);
        }
        if (after == pts_.begin()) {
            return 0;
        }
        const auto before = after - 1;
        return (seconds - *before <= *after - seconds) ? before - pts_.begin()
                                                       : after - pts_.begin();
    }

    double seconds_of(long long frame) const {
        if (frame >= 0 && frame < static_cast<long long>(pts_.size())) {
            return pts_[static_cast<std::size_t>(frame)];
        }
        const double start = pts_.empty() ? 0 : pts_.back();
        const long long from = pts_.empty() ? 0 : static_cast<long long>(pts_.size()) - 1;
        return start + static_cast<double>(frame - from) / rate_;
    }

    double rate() const { return rate_; }

private:
    double rate_;
    std::vector<double> pts_;
};

// The rate that the container gives, or else the frames' own, or else 25.
double rate_of(const std::vector<LoggedFrame>& frames, double rate) {
    if (rate > 0) {
        return rate;
    }
    if (frames.size() >= 2 && frames.back().pts > frames.front().pts) {
        return static_cast<double>(frames.size() - 1) / (frames.back().pts - frames.front().pts);
    }
    return 25;
}

Finding stretch(FindingKind kind, long long first, long long last, const FrameClock& clock) {
    Finding finding;
    finding.kind = kind;
    finding.first_frame = first;
    finding.last_frame = last;
    finding.first_seconds = clock.seconds_of(first);
    finding.last_seconds = clock.seconds_of(last);
    finding.value = static_cast<double>(last - first + 1) / clock.rate();
    return finding;
}

// The stretches between a key that opens one and a key that closes it on the
// frame after its last; a stretch still open at the end runs to the last frame.
template <typename First>
void stretches_between(const std::vector<LoggedFrame>& frames, const char* open, const char* close,
                       First first_of, FindingKind kind, double shortest, const FrameClock& clock,
                       std::vector<Finding>& out) {
    constexpr long long NONE = -1;
    long long first = NONE;
    const auto add = [&](long long last) {
        if (first <= last &&
            static_cast<double>(last - first + 1) / clock.rate() >= shortest - 1e-9) {
            out.push_back(stretch(kind, first, last, clock));
        }
        first = NONE;
    };
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const long long index = static_cast<long long>(i);
        // A stretch may open and close on one frame: freezedetect names a
        // freeze that reached its duration only on the frame that ends it.
        if (first == NONE && frames[i].has(open)) {
            first = first_of(frames[i], index);
        }
        if (first != NONE && frames[i].has(close)) {
            add(index - 1);
        }
    }
    if (first != NONE) {
        add(static_cast<long long>(frames.size()) - 1);
    }
}

struct Component {
    char name;
    const char* minimum;
    const char* maximum;
    bool colour; // from the colour log
};

// The colour log's planes hold G, B and R in that order.
constexpr Component COMPONENTS[] = {
    {'Y', "lavfi.signalstats.YMIN", "lavfi.signalstats.YMAX", false},
    {'R', "lavfi.signalstats.VMIN", "lavfi.signalstats.VMAX", true},
    {'G', "lavfi.signalstats.YMIN", "lavfi.signalstats.YMAX", true},
    {'B', "lavfi.signalstats.UMIN", "lavfi.signalstats.UMAX", true},
};

constexpr const char* BEYOND = "lavfi.signalstats.BRNG";

void level_findings(const std::vector<LoggedFrame>& luma, const std::vector<LoggedFrame>& colour,
                    const CheckSettings& settings, const FrameClock& clock,
                    std::vector<Finding>& out) {
    const std::size_t count = std::min(luma.size(), colour.size());
    const auto share_of = [&](std::size_t i) {
        return std::max(luma[i].number(BEYOND).value_or(0), colour[i].number(BEYOND).value_or(0));
    };
    std::size_t i = 0;
    while (i < count) {
        if (!(share_of(i) > settings.level_area)) {
            ++i;
            continue;
        }
        Finding finding = stretch(FindingKind::VideoLevels, static_cast<long long>(i), 0, clock);
        // The luma's extreme when the luma itself is beyond over more than the
        // tolerated share, else the farthest of R, G and B.
        bool luma_beyond = false;
        for (std::size_t k = i; k < count && share_of(k) > settings.level_area; ++k) {
            luma_beyond = luma_beyond || luma[k].number(BEYOND).value_or(0) > settings.level_area;
        }
        double excess = 0;
        for (; i < count && share_of(i) > settings.level_area; ++i) {
            finding.share = std::max(finding.share, share_of(i));
            for (const Component& component : COMPONENTS) {
                if (luma_beyond == component.colour) {
                    continue;
                }
                const LoggedFrame& frame = component.colour ? colour[i] : luma[i];
                const double low = frame.number(component.minimum).value_or(settings.level_low);
                const double high = frame.number(component.maximum).value_or(settings.level_high);
                if (settings.level_low - low > excess) {
                    excess = settings.level_low - low;
                    finding.value = low;
                    finding.component = component.name;
                }
                if (high - settings.level_high > excess) {
                    excess = high - settings.level_high;
                    finding.value = high;
                    finding.component = component.name;
                }
            }
        }
        const Finding whole = stretch(FindingKind::VideoLevels, finding.first_frame,
                                      static_cast<long long>(i) - 1, clock);
        finding.last_frame = whole.last_frame;
        finding.last_seconds = whole.last_seconds;
        out.push_back(finding);
    }
}

struct Transition {
    long long start; // the first frame of a change spread over successive frames
    long long frame; // its last

    int sign; // +1 brighter or to red, −1 darker or from red
    double share;
};

// Runs of more than `most` flashes (pairs of opposing transitions) within a
// second, merged where they overlap.
void flash_findings(const std::vector<Transition>& transitions, FindingKind kind,
                    const CheckSettings& settings, const FrameClock& clock,
                    std::vector<Finding>& out) {
    std::optional<Finding> open;
    const long long second = std::max(1LL, std::llround(clock.rate()));
    std::size_t last = 0;
    for (std::size_t first = 0; first < transitions.size(); ++first) {
        last = std::max(last, first);
        while (last + 1 < transitions.size() &&
               transitions[last + 1].frame < transitions[first].frame + second) {
            ++last;
        }
        // Transitions the same way in a row count once: only opposing ones
        // make flashes.
        std::size_t opposing = 1;
        for (std::size_t k = first + 1; k <= last; ++k) {
            opposing += transitions[k].sign != transitions[k - 1].sign ? 1 : 0;
        }
        const double flashes = static_cast<double>(opposing) / 2.0;
        if (!(flashes > settings.flash_most)) {
            continue;
        }
        if (open && transitions[first].start > open->last_frame) {
            out.push_back(*open);
            open.reset();
        }
        if (!open) {
            open = stretch(kind, transitions[first].start, transitions[last].frame, clock);
            open->value = 0;
        }
        open->last_frame = std::max(open->last_frame, transitions[last].frame);
        open->last_seconds = clock.seconds_of(open->last_frame);
        open->value = std::max(open->value, flashes);
        for (std::size_t k = first; k <= last; ++k) {
            open->share = std::max(open->share, transitions[k].share);
        }
    }
    if (open) {
        out.push_back(*open);
    }
}

void flash_findings(const std::vector<LoggedFrame>& changes, const CheckSettings& settings,
                    const FrameClock& clock, std::vector<Finding>& out) {
    std::vector<Transition> luminance;
    std::vector<Transition> red;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        // The changes between each frame and the one before, from the second on.
        const long long frame = static_cast<long long>(i) + 1;
        const double brighter = changes[i].number("lavfi.signalstats.YAVG").value_or(0) / 255.0;
        const double darker = changes[i].number("lavfi.signalstats.VAVG").value_or(0) / 255.0;
        const double reddened = changes[i].number("lavfi.signalstats.UAVG").value_or(0) / 255.0;
        const double share = std::max(brighter, darker);
        if (share >= settings.flash_area) {
            const int sign = brighter >= darker ? 1 : -1;
            // A change that goes on the same way over successive frames is one
            // transition.
            if (!luminance.empty() && luminance.back().sign == sign &&
                luminance.back().frame == frame - 1) {
                luminance.back().frame = frame;
                luminance.back().share = std::max(luminance.back().share, share);
            } else {
                luminance.push_back({frame, frame, sign, share});
            }
        }
        if (reddened >= settings.flash_area) {
            // A pixel turns red and back in turn: changes on successive frames
            // are one transition spread over them.
            if (!red.empty() && red.back().frame == frame - 1) {
                red.back().frame = frame;
                red.back().share = std::max(red.back().share, reddened);
            } else {
                red.push_back({frame, frame, red.empty() ? 1 : -red.back().sign, reddened});
            }
        }
    }
    flash_findings(luminance, FindingKind::Flashes, settings, clock, out);
    flash_findings(red, FindingKind::RedFlashes, settings, clock, out);
}

QString number_text(double value) {
    return QString::number(value, 'g', 10);
}

double covered_of(const ParsedLogs& logs, double rate) {
    const std::vector<LoggedFrame>& luma = logs.luma;
    const std::vector<LoggedFrame>& sound = logs.sound;
    double covered = 0;
    if (!luma.empty()) {
        covered = luma.back().pts - luma.front().pts + 1.0 / rate_of(luma, rate);
    }
    if (sound.size() >= 2) {
        // The last block's length, taken as the one before it.
        const double block = sound[sound.size() - 1].pts - sound[sound.size() - 2].pts;
        covered = std::max(covered, sound.back().pts + block - sound.front().pts);
    }
    return covered;
}

std::vector<Finding> findings_of(const ParsedLogs& logs, double rate,
                                 const CheckSettings& settings) {
    const std::vector<LoggedFrame>& luma = logs.luma;
    const std::vector<LoggedFrame>& colour = logs.colour;
    const std::vector<LoggedFrame>& changes = logs.changes;
    const std::vector<LoggedFrame>& sound = logs.sound;
    const FrameClock clock(luma, rate_of(luma, rate));
    std::vector<Finding> findings;
    level_findings(luma, colour, settings, clock, findings);
    stretches_between(
        luma, "lavfi.black_start", "lavfi.black_end",
        [](const LoggedFrame&, long long index) { return index; }, FindingKind::Black,
        settings.black_seconds, clock, findings);
    // freezedetect names the freeze once it has lasted long enough, with the
    // time of its first frame.
    stretches_between(
        luma, "lavfi.freezedetect.freeze_start", "lavfi.freezedetect.freeze_end",
        [&clock](const LoggedFrame& frame, long long index) {
            const std::optional<double> start = frame.number("lavfi.freezedetect.freeze_start");
            return start ? std::min(index, clock.nearest(*start)) : index;
        },
        FindingKind::Freeze, 0, clock, findings);
    // silencedetect's times lie between frames: each stretch runs from the
    // frame nearest its start to the one before the frame nearest its end.
    constexpr long long NONE = -1;
    long long silent_from = NONE;
    for (const LoggedFrame& frame : sound) {
        if (const auto start = frame.number("lavfi.silence_start"); start && silent_from == NONE) {
            silent_from = clock.nearest(*start);
        }
        if (const auto end = frame.number("lavfi.silence_end"); end && silent_from != NONE) {
            const long long last = clock.nearest(*end) - 1;
            if (last >= silent_from) {
                findings.push_back(stretch(FindingKind::Silence, silent_from, last, clock));
            }
            silent_from = NONE;
        }
    }
    if (silent_from != NONE) {
        // Silent to the end: to the last frame of the picture, or of the sound.
        const long long last =
            !luma.empty() ? static_cast<long long>(luma.size()) - 1
                          : clock.nearest(sound.front().pts + covered_of(logs, clock.rate())) - 1;
        findings.push_back(
            stretch(FindingKind::Silence, silent_from, std::max(silent_from, last), clock));
    }
    flash_findings(changes, settings, clock, findings);
    std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
        return a.first_frame < b.first_frame;
    });
    return findings;
}

} // namespace

std::vector<Finding> findings_from_logs(const CheckLogs& logs, double rate,
                                        const CheckSettings& settings) {
    return findings_of(parse_logs(logs), rate, settings);
}

double covered_seconds(const CheckLogs& logs, double rate) {
    return covered_of({parse_log(logs.luma), {}, {}, parse_log(logs.sound)}, rate);
}

QString checks_video_filter(const QString& luma_log, const QString& colour_log,
                            const QString& flash_log, const CheckSettings& settings) {
    // Narrow-range chroma scaled to the luma's span, so that a full-range
    // conversion gives R, G and B on the narrow range's codes (16 black, 235
    // white) with the excursions beyond, as R103 counts them.
    const QString chroma = QStringLiteral("'128+(val-128)*%1/%2'")
                               .arg(number_text(LUMA_SPAN), number_text(CHROMA_SPAN));
    // (lutyuv clips what it is not told to keep: y=val keeps the luma's excursions.)
    const QString to_rgb =
        QStringLiteral("lutyuv=y=val:u=%1:v=%1,scale=in_range=full:out_range=full,"
                       "format=gbrp")
            .arg(chroma);
    // Codes within the range become mid-grey, those beyond keep their value:
    // each plane's extremes are then those beyond, and signalstats's BRNG, the
    // share of pixels with any plane outside 16–235, counts every pixel beyond
    // on any plane.
    const QString within = QStringLiteral("'if(between(val,%1,%2),128,val)'")
                               .arg(settings.level_low)
                               .arg(settings.level_high);
    // Light in linear codes (0–255 for 0 to the display's peak): BT.1886 with
    // black at zero.
    const QString linear =
        QStringLiteral("'255*pow(clip((val-16)/%1,0,1),2.4)'").arg(number_text(LUMA_SPAN));
    const double step = settings.flash_step / settings.display_peak * 255;
    const double dark = settings.flash_dark / settings.display_peak * 255;
    // R ≥ k (R + G + B) as c R − G − B ≥ 0, c = (1 − k) / k, halved or not to
    // stay within colorchannelmixer's ±2.
    const double c = (1 - settings.red_ratio) / settings.red_ratio;
    const double red_scale = std::min(2.0, 2.0 / std::max(c, 1.0));
    const QString tail = QStringLiteral("crop=2:2:0:0,scale=2:2:flags=neighbor,format=gray");
    QString graph;
    // The trunk: black and frozen pictures on the whole picture.
    graph += QStringLiteral("blackdetect=d=0:pic_th=%1:pix_th=%2,freezedetect=n=%3dB:d=%4,"
                            "split[out][levels];")
                 .arg(number_text(settings.black_picture_ratio),
                      number_text(settings.black_pixel_threshold),
                      number_text(settings.freeze_noise_db), number_text(settings.freeze_seconds));
    // Levels on the picture averaged over areas of 4 × 4 pixels (2 × 2 of a
    // 4:2:0 picture's chroma), on 8 bits.
    graph += QStringLiteral("[levels]scale=w='max(1,trunc(iw/4))':h='max(1,trunc(ih/4))':"
                            "flags=area,format=yuv444p,split=3[y][rgb][flashes];");
    // The luma's own statistics on a 4:2:0 copy (the sparsest chroma that
    // signalstats takes): it spends most of its time on the chroma, constant here.
    graph += QStringLiteral("[y]lutyuv=y=%1:u=128:v=128,scale=flags=neighbor,format=yuv420p,"
                            "signalstats=stat=brng,"
                            "metadata=mode=print:file=%2,%3[ylog];")
                 .arg(within, graph_path(luma_log), tail);
    graph += QStringLiteral("[rgb]%1,lutrgb=r=%2:g=%2:b=%2,mergeplanes=0x000102:yuv444p,"
                            "signalstats=stat=brng,metadata=mode=print:file=%3,%4[clog];")
                 .arg(to_rgb, within, graph_path(colour_log), tail);
    // Flashes: each area's light, and whether it is a saturated red, then the
    // areas that changed from the frame before (tblend: A this frame, B the
    // one before): brighter (Y), to or from red (U), darker (V). The areas are
    // averaged from the levels' copy, itself the means of 4 × 4 pixels, so that
    // the full picture is read once: an area's mean then differs from a direct
    // one by the rounding of the copy's codes (under half a code) and by its
    // chroma's interpolation.
    graph += QStringLiteral(
                 "[flashes]scale=%1:%2:flags=area,%3,lutrgb=r=%4:g=%4:b=%4,"
                 "colorchannelmixer=rr=0.2126:rg=0.7152:rb=0.0722:gr=0.2126:gg=0.7152:gb=0.0722:"
                 "br=%5:bg=%6:bb=%6,mergeplanes=0x000102:yuv444p,")
                 .arg(FLASH_COLUMNS)
                 .arg(FLASH_ROWS)
                 .arg(to_rgb, linear, number_text(c * red_scale), number_text(-red_scale));
    // The changes, from tblend's own blends rather than an expression per
    // area: on [d] the light's rise (Y, a saturating A − B), the red's change
    // (U, |A − B| of 0 or 255) and the light's fall (V, holding 255 − light);
    // on [s] the darker state of each, the light before (Y) and the light now
    // (V, as 255 − light). Each change counts where both hold; the mixer's
    // halves add up to 255 only then. (lutyuv clips the planes it is not given
    // to the narrow range: each is given. mergeplanes takes inputs of one
    // format, or converts them.)
    graph += QStringLiteral(
                 "lutyuv=y=val:u='if(gt(val,0),255,0)':v='255-val',split[fd][fs];"
                 "[fd]tblend=c0_mode=subtract:c1_mode=difference:c2_mode=subtract,"
                 "lutyuv=y='if(gte(val,%1),255,0)':u=val:v='if(gte(val,%1),255,0)',split[d][red];"
                 "[fs]tblend=c0_mode=normal:c0_opacity=0:c1_mode=normal:c1_opacity=0:"
                 "c2_mode=normal:c2_opacity=1,"
                 "lutyuv=y='if(lt(val,%2),255,0)':u=val:v='if(lt(255-val,%2),255,0)'[s];"
                 "[d][s]mergeplanes=0x00100212:gbrap,"
                 "colorchannelmixer=rr=0:rg=0.5:rb=0.5:ra=0:gr=0:gg=0:gb=0:ga=0:"
                 "br=0.5:bg=0:bb=0:ba=0.5[both];"
                 "[both]mergeplanes=0x020201:yuv444p[changes];"
                 "[changes][red]mergeplanes=0x001102:yuv444p,"
                 "lutyuv=y='if(gte(val,192),255,0)':u=val:v='if(gte(val,192),255,0)',"
                 "signalstats,metadata=mode=print:file=%3,%4[flog];")
                 .arg(number_text(step), number_text(dark), graph_path(flash_log), tail);
    // One small output that waits for every branch, so that each has logged
    // its frames before the graph closes.
    graph += QStringLiteral("[out]%1[o];[o][ylog][clog][flog]hstack=inputs=4").arg(tail);
    // The graph on one thread: most of its filters work on small copies, where
    // sharing each frame out in slices costs more than it gains, and the
    // decoder's threads use the other cores.
    return labelled_graph(QString::fromLatin1(LABEL), graph) + QStringLiteral(":o=[threads=1]");
}

QString checks_audio_filter(const QString& sound_log, const CheckSettings& settings) {
    // astats gives every block a key, so that the log shows how far the sound went.
    const QString graph = QStringLiteral("silencedetect=n=%1dB:d=%2,"
                                         "astats=metadata=1:reset=1:measure_perchannel=Peak_level:"
                                         "measure_overall=none,ametadata=mode=print:file=%3")
                              .arg(number_text(settings.silence_noise_db),
                                   number_text(settings.silence_seconds), graph_path(sound_log));
    return labelled_graph(QString::fromLatin1(LABEL), graph);
}

namespace {

QByteArray read_all(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

QString log_path(const QTemporaryDir& folder, const char* name) {
    return folder.filePath(QString::fromLatin1(name));
}

} // namespace

CheckMeasurement::CheckMeasurement(const QString& path, const CheckSettings& settings)
    : settings_(settings) {
    if (!folder_.isValid()) {
        throw PlayerError(QStringLiteral("Contrôles de livraison · ") + folder_.errorString());
    }
    player_ = std::make_unique<Player>(PlayerSetup::picture_analysis());
    player_->set(QStringLiteral("vf"),
                 checks_video_filter(log_path(folder_, LUMA_LOG), log_path(folder_, COLOUR_LOG),
                                     log_path(folder_, FLASH_LOG), settings_));
    player_->set(QStringLiteral("af"),
                 checks_audio_filter(log_path(folder_, SOUND_LOG), settings_));
    // The decoder on a thread of its own, a few frames ahead of the filters, so
    // that decoding and measuring overlap.
    player_->set(QStringLiteral("vd-queue-enable"), QStringLiteral("yes"));
    player_->set(QStringLiteral("vd-queue-max-samples"), QStringLiteral("8"));
    // Observed, not read: reading a property waits for a core that is busy decoding.
    for (const char* name : {"duration", "container-fps", "current-tracks/video/id"}) {
        player_->observe(QString::fromLatin1(name));
    }
    player_->command({QStringLiteral("loadfile"), path, QStringLiteral("replace")});
}

CheckMeasurement::~CheckMeasurement() {
    // The reading of the logs uses the temporary folder: it ends before the folder goes.
    cancelled_.store(true, std::memory_order_relaxed);
    if (conclusion_.valid()) {
        conclusion_.wait();
    }
}

void CheckMeasurement::finish(State state, const QString& failure) {
    state_ = state;
    failure_ = failure;
}

CheckMeasurement::Conclusion CheckMeasurement::conclude(const QString& folder,
                                                        const CheckSettings& settings,
                                                        const Facts& facts,
                                                        const std::atomic<bool>& cancelled) {
    const QDir logs_folder(folder);
    CheckLogs logs;
    logs.luma = read_all(logs_folder.filePath(QString::fromLatin1(LUMA_LOG)));
    logs.colour = read_all(logs_folder.filePath(QString::fromLatin1(COLOUR_LOG)));
    logs.flashes = read_all(logs_folder.filePath(QString::fromLatin1(FLASH_LOG)));
    logs.sound = read_all(logs_folder.filePath(QString::fromLatin1(SOUND_LOG)));
    Conclusion conclusion;
    if (facts.has_video && (logs.luma.isEmpty() || logs.colour.isEmpty())) {
        conclusion.state = State::Failed;
        conclusion.failure = QStringLiteral("Les filtres de contrôle de l’image n’ont rien donné.");
        return conclusion;
    }
    ParsedLogs parsed;
    try {
        parsed = parse_logs(logs, &cancelled);
    } catch (const Cancelled&) {
        return conclusion; // no one is left to read it
    }
    conclusion.findings = findings_of(parsed, facts.rate, settings);
    const double covered = covered_of(parsed, facts.rate);
    const double slack = std::max(END_SLACK_SECONDS, facts.rate > 0 ? END_SLACK_FRAMES / facts.rate
                                                                    : END_SLACK_SECONDS);
    if (covered <= 0 || (facts.duration > 0 && covered < facts.duration - slack)) {
        conclusion.state = State::Failed;
        conclusion.interrupted_at = covered;
        conclusion.failure =
            QStringLiteral("Lecture interrompue à %1 s sur %2 s : le fichier est incomplet "
                           "ou endommagé.")
                .arg(french_seconds(covered), french_seconds(facts.duration));
    }
    return conclusion;
}

void CheckMeasurement::handle_event(const PlayerEvent& event) {
    if (state_ != State::Measuring || conclusion_.valid()) {
        return;
    }
    if (event.id == PROPERTY_CHANGE) {
        // Kept once known: the values go away as the file closes, at times
        // before the end of the file is announced.
        if (!event.text) {
            return;
        }
        const double value = parse_number(*event.text).value_or(0);
        if (event.property == QLatin1String("duration")) {
            facts_.duration = std::isfinite(value) ? value : 0;
        } else if (event.property == QLatin1String("container-fps")) {
            facts_.rate = std::isfinite(value) ? value : 0;
        } else if (event.property == QLatin1String("current-tracks/video/id")) {
            facts_.has_video = true;
        }
        return;
    }
    if (event.id != END_FILE) {
        return;
    }
    const auto [reason, error] = event.details.value_or(std::pair{END_EOF, 0});
    if (reason == END_EOF) {
        // The file is closed, and the filters' logs with it: they are read and
        // parsed away from the GUI thread, poll() picks up what they tell.
        try {
            conclusion_ = std::async(std::launch::async, &CheckMeasurement::conclude,
                                     folder_.path(), settings_, facts_, std::cref(cancelled_));
        } catch (const std::system_error&) {
            // No thread to spare: read here, once.
            std::promise<Conclusion> read_here;
            read_here.set_value(conclude(folder_.path(), settings_, facts_, cancelled_));
            conclusion_ = read_here.get_future();
        }
    } else if (reason == END_ERROR) {
        finish(State::Failed, player_->error_text(error));
    } else {
        finish(State::Failed, QStringLiteral("La lecture s’est arrêtée avant la fin."));
    }
}

CheckMeasurement::State CheckMeasurement::poll() {
    if (state_ != State::Measuring) {
        return state_;
    }
    if (conclusion_.valid()) {
        if (conclusion_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            Conclusion conclusion = conclusion_.get();
            findings_ = std::move(conclusion.findings);
            interrupted_at_ = conclusion.interrupted_at;
            finish(conclusion.state, conclusion.failure);
        }
        return state_;
    }
    player_->events([this](const PlayerEvent& event) { handle_event(event); });
    if (state_ != State::Measuring || conclusion_.valid()) {
        player_.reset();
    }
    return state_;
}

} // namespace ormel
