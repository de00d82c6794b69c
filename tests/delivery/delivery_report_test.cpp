// The delivery verdict over a destination's checks: which measured stretches
// are findings, how they read, and what the whole file's verdict is.

#include "delivery/delivery_report.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>

// Texts in failures as they read.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << text.toStdString();
}

namespace ormel {
namespace {

Finding stretch(FindingKind kind, long long first, long long last, double value, double rate,
                double share = 0, char component = 0) {
    return {kind, first, last, first / rate, last / rate, value, share, component};
}

MediaFacts facts_at(double rate, double duration, std::optional<std::string> start = {},
                    bool drop_frame = false) {
    MediaFacts facts;
    facts.fps = rate;
    facts.duration = duration;
    facts.source_timecode = std::move(start);
    facts.drop_frame = drop_frame;
    facts.audio_channels = 2;
    return facts;
}

LoudnessReport loudness(bool ok) {
    LoudnessReport report;
    report.ok = ok;
    if (!ok) {
        report.reasons = {QStringLiteral("True peak −0,5 au-dessus de −1,0")};
    }
    return report;
}

// The default destination without its format, start and head rules: the
// measured checks alone.
Destination measured_only() {
    Destination destination = destinations().front();
    destination.format = {};
    destination.head_black_seconds.reset();
    return destination;
}

DeliveryInputs done(MediaFacts facts, std::vector<Finding> findings) {
    DeliveryInputs inputs;
    inputs.facts = std::move(facts);
    inputs.checks_state = CheckMeasurement::State::Done;
    inputs.checks = std::move(findings);
    inputs.loudness = loudness(true);
    return inputs;
}

TEST(DeliveryReport, FindingLinesInTheClocksCounting) {
    const struct {
        MediaFacts facts;
        Finding finding;
        const char* line;
    } cases[] = {
        // The source timecode the file declares.
        {facts_at(25, 30, "01:00:00:00"),
         stretch(FindingKind::VideoLevels, 305, 350, 250, 25, 0.063, 'Y'),
         "01:00:12:05–01:00:14:00 · Niveaux vidéo · Y 250 sur 6,3 % de l’image"},
        // From zero, drop-frame at 29.97: frame 1800 is 00:01:00;02.
        {facts_at(30000.0 / 1001, 90, {}, true),
         stretch(FindingKind::Black, 1790, 1800, 2.5, 30000.0 / 1001),
         "00:00:59;20–00:01:00;02 · Noir · image noire pendant 2,50 s"},
        // One frame: one timecode.
        {facts_at(25, 30), stretch(FindingKind::Silence, 100, 100, 2, 25),
         "00:00:04:00 · Silence · silence pendant 2,00 s"},
        {facts_at(25, 30), stretch(FindingKind::RedFlashes, 10, 60, 4, 25, 1),
         "00:00:00:10–00:00:02:10 · Flashs · 4 flashs rouges saturés en une seconde sur 100,0 % "
         "de l’écran (indication, pas une certification)"},
    };
    for (const auto& c : cases) {
        const DeliveryReport report = judge_delivery(measured_only(), done(c.facts, {c.finding}));
        ASSERT_EQ(report.findings.size(), 1u) << c.line;
        EXPECT_EQ(finding_line(report.findings.front(), c.facts), QString::fromUtf8(c.line));
    }
}

TEST(DeliveryReport, EdgesAndEndHoldJudgedByTheDestination) {
    Destination destination = measured_only();
    destination.checks.black_seconds = 2;
    destination.edge_black_seconds = 0.5;
    destination.end_hold_seconds = 3;
    EXPECT_DOUBLE_EQ(measurement_settings(destination).black_seconds, 0.5);

    const MediaFacts facts = facts_at(25, 20); // frames 0–499
    const DeliveryReport report = judge_delivery(
        destination, done(facts, {
                                     stretch(FindingKind::Black, 0, 24, 1, 25),    // head: reported
                                     stretch(FindingKind::Black, 200, 224, 1, 25), // inside: short
                                     stretch(FindingKind::Black, 300, 374, 3, 25), // inside: long
                                     stretch(FindingKind::Freeze, 100, 174, 3, 25), // a freeze
                                     stretch(FindingKind::Freeze, 450, 499, 2, 25), // end hold
                                     stretch(FindingKind::Freeze, 300, 374, 3, 25), // the black
                                 }));
    ASSERT_EQ(report.findings.size(), 3u);
    EXPECT_EQ(*report.findings[0].first_frame, 0);
    EXPECT_EQ(report.findings[1].kind, CheckKind::Freeze);
    EXPECT_EQ(*report.findings[2].first_frame, 300);
    EXPECT_EQ(report.conforming(), false);
    EXPECT_EQ(delivery_summary(report), QStringLiteral("Livraison : non conforme (3 constats)"));
}

TEST(DeliveryReport, VerdictOfTheWholeFile) {
    const Destination destination = measured_only();
    const MediaFacts facts = facts_at(25, 20);

    DeliveryReport clean = judge_delivery(destination, done(facts, {}));
    EXPECT_EQ(clean.conforming(), true);
    EXPECT_EQ(delivery_summary(clean), QStringLiteral("Livraison : conforme"));

    DeliveryInputs measuring = done(facts, {});
    measuring.checks_state = CheckMeasurement::State::Measuring;
    EXPECT_EQ(judge_delivery(destination, measuring).conforming(), std::nullopt);
    EXPECT_EQ(delivery_summary(judge_delivery(destination, measuring)),
              QStringLiteral("Livraison : à vérifier"));

    DeliveryInputs loud = done(facts, {});
    loud.loudness = loudness(false);
    const DeliveryReport too_loud = judge_delivery(destination, loud);
    ASSERT_EQ(too_loud.findings.size(), 1u);
    EXPECT_EQ(finding_line(too_loud.findings.front(), facts),
              QStringLiteral("Loudness · True peak −0,5 au-dessus de −1,0"));
    EXPECT_EQ(delivery_summary(too_loud), QStringLiteral("Livraison : non conforme (1 constat)"));

    // Without any sound the file is one long silence.
    DeliveryInputs mute = done(facts, {});
    mute.facts.audio_channels.reset();
    const DeliveryReport silent = judge_delivery(destination, mute);
    EXPECT_EQ(silent.conforming(), false);
    ASSERT_EQ(silent.findings.size(), 1u);
    EXPECT_EQ(finding_line(silent.findings.front(), mute.facts),
              QStringLiteral("Silence · aucune piste son : le fichier est muet"));

    // A file that ends early is never clean, even with nothing found before.
    DeliveryInputs cut = done(facts, {});
    cut.checks_state = CheckMeasurement::State::Failed;
    cut.interrupted_at = 8.0;
    const DeliveryReport interrupted = judge_delivery(destination, cut);
    EXPECT_EQ(interrupted.conforming(), false);
    ASSERT_EQ(interrupted.findings.size(), 1u);
    EXPECT_EQ(finding_line(interrupted.findings.front(), facts),
              QStringLiteral("00:00:08:00 · Lecture · Lecture interrompue à 00:00:08:00 : le "
                             "fichier ne se décode pas jusqu’à sa fin"));
}

TEST(DeliveryReport, BlackAtTheHeadJudgedApartFromTheTail) {
    Destination destination = measured_only();
    destination.checks.black_seconds = 2;
    destination.edge_black_seconds = 1;
    destination.head_black_seconds = 0; // a useful picture from the first frame
    EXPECT_DOUBLE_EQ(measurement_settings(destination).black_seconds, 0);
    const DeliveryReport report = judge_delivery(
        destination, done(facts_at(25, 20), {
                                                stretch(FindingKind::Black, 0, 0, 0.04, 25),
                                                stretch(FindingKind::Black, 200, 211, 0.48, 25),
                                                stretch(FindingKind::Black, 480, 499, 0.8, 25),
                                                stretch(FindingKind::Black, 475, 499, 1, 25),
                                            }));
    // The head's one frame, and the tail from the edge's second; not the
    // half-second inside nor the shorter tail.
    ASSERT_EQ(report.findings.size(), 2u);
    EXPECT_EQ(*report.findings[0].first_frame, 0);
    EXPECT_EQ(finding_line(report.findings[0], facts_at(25, 20)),
              QStringLiteral("00:00:00:00 · Noir · image noire pendant 0,04 s"));
    EXPECT_EQ(*report.findings[1].first_frame, 475);
}

// What a file shows of its format and start, and what a destination asks.
MediaFacts format_facts(std::optional<int> width, std::optional<int> height, double rate,
                        std::optional<bool> interlaced, std::optional<int> channels,
                        std::optional<int> sample_rate, std::optional<std::string> start) {
    MediaFacts facts = facts_at(rate, 20, std::move(start));
    facts.width = width;
    facts.height = height;
    facts.interlaced = interlaced;
    facts.audio_channels = channels;
    facts.sample_rate = sample_rate;
    return facts;
}

TEST(DeliveryReport, FormatAndStartAgainstTheDestinationsExpectation) {
    FormatExpectation hd;
    hd.width = 1920;
    hd.height = 1080;
    hd.rates = {25};
    hd.interlaced = true;
    hd.audio_channels = {2, 4};
    hd.sample_rate = 48000;
    hd.start_timecode = QStringLiteral("10:00:00:00");
    FormatExpectation ntsc;
    ntsc.rates = {30000.0 / 1001, 60000.0 / 1001};
    ntsc.audio_channels = {1};
    ntsc.start_timecode = QStringLiteral("01:00:00;00");
    const FormatExpectation none;

    const struct {
        const char* what;
        FormatExpectation expected;
        MediaFacts facts;
        std::vector<const char*> lines;
    } cases[] = {
        {"all as expected", hd, format_facts(1920, 1080, 25, true, 2, 48000, "10:00:00:00"), {}},
        {"each figure apart",
         hd,
         format_facts(1280, 720, 29.97, false, 6, 44100, "00:00:00:00"),
         {"Timecode de départ · 10:00:00:00 attendu, 00:00:00:00",
          "Format · 1920 × 1080 attendu, 1280 × 720", "Format · 25 i/s attendu, 29,97 i/s",
          "Format · entrelacé attendu, progressif",
          "Format · son sur 2 ou 4 canaux attendu, 6 canaux",
          "Format · 48\u202F000 Hz attendu, 44\u202F100 Hz"}},
        {"sound alone, no timecode, a scan the player could not tell",
         hd,
         format_facts(std::nullopt, std::nullopt, 25, std::nullopt, std::nullopt, std::nullopt,
                      std::nullopt),
         {"Silence · aucune piste son : le fichier est muet",
          "Timecode de départ · 10:00:00:00 attendu, aucun timecode déclaré",
          "Format · 1920 × 1080 attendu, pas d’image",
          "Format · son sur 2 ou 4 canaux attendu, pas de son",
          "Format · 48\u202F000 Hz attendu, pas de son"}},
        {"drop-frame declared as the clock counts it",
         ntsc,
         format_facts(720, 480, 30000.0 / 1001, true, 1, 48000, "01:00:00;00"),
         {}},
        {"the separator does not matter, the digits do; a label that is none",
         ntsc,
         format_facts(720, 480, 24, true, 2, 48000, "01:00:00:00"),
         {"Format · 29,97 ou 59,94 i/s attendu, 24 i/s",
          "Format · son sur 1 canal attendu, 2 canaux"}},
        {"a declared start that is no timecode",
         ntsc,
         format_facts(720, 480, 30000.0 / 1001, true, 1, 48000, "bobine 3"),
         {"Timecode de départ · 01:00:00;00 attendu, bobine 3"}},
        {"nothing expected", none, format_facts(320, 180, 12.5, false, 1, 8000, "bobine 3"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Destination destination = measured_only();
        destination.format = c.expected;
        const DeliveryReport report = judge_delivery(destination, done(c.facts, {}));
        std::vector<QString> lines;
        for (const DeliveryFinding& finding : report.findings) {
            EXPECT_FALSE(finding.first_frame.has_value()); // the whole file's
            lines.push_back(finding_line(finding, c.facts));
        }
        std::vector<QString> expected;
        for (const char* line : c.lines) {
            expected.push_back(QString::fromUtf8(line));
        }
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(report.conforming(), c.lines.empty());
        for (const CheckVerdict& verdict : report.verdicts) {
            if (verdict.kind != CheckKind::Format && verdict.kind != CheckKind::StartTimecode) {
                continue;
            }
            const bool asked = verdict.kind == CheckKind::Format
                                   ? c.expected.width.has_value() || !c.expected.rates.empty()
                                   : c.expected.start_timecode.has_value();
            if (!asked) {
                EXPECT_EQ(verdict.ok, std::nullopt);
                EXPECT_EQ(verdict.caption, QStringLiteral("Non vérifié"));
                continue;
            }
            const bool found = std::any_of(
                report.findings.begin(), report.findings.end(),
                [&](const DeliveryFinding& finding) { return finding.kind == verdict.kind; });
            EXPECT_EQ(verdict.ok, !found);
        }
    }
}

TEST(Destinations, NamedOnTheCommandLine) {
    ASSERT_GE(destinations().size(), 4u);
    EXPECT_EQ(destinations().front().name, QStringLiteral("Publicité TV France"));
    EXPECT_EQ(&destination(QStringLiteral("inconnue")), &destinations().front());
    for (const char* name : {"Publicité TV France", "publicite tv france", "ÉTATS-UNIS (ATSC A/85)",
                             "EBU (R128, R103)", "Royaume-Uni (publicité)"}) {
        const Destination* found = destination_named(QString::fromUtf8(name));
        ASSERT_NE(found, nullptr) << name;
        EXPECT_EQ(destination_named(found->key), found);
        EXPECT_FALSE(delivery_standard(found->loudness_key).name.isEmpty());
    }
    EXPECT_EQ(destination_named(QStringLiteral("Mars")), nullptr);
}

} // namespace
} // namespace ormel
