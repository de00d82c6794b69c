#include "tests/view/backdrop.h"
#include "view/compliance_bar.h"
#include "view/style.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace ormel {
namespace {

struct DurationCase {
    double duration;
    const char* title;
    std::optional<bool> verdict;
};

TEST(JudgeCompliance, DurationVerdictAndTitle) {
    const std::vector<DurationCase> cases = {
        {32.4, "Durée 00:00:32", true},
        {16.5, "Durée 00:00:17", true},
        {16.49, "Durée 00:00:16", false},
        {17.5, "Durée 00:00:18", false},
        {30, "Durée 00:00:30", false},
        {47, "Durée 00:00:47", true},
        {0.5, "Durée 00:00:00.500", false},
        // No known duration: the title stands alone, without a trailing space.
        {0, "Durée", std::nullopt},
        {-1, "Durée", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.duration);
        const auto report = judge_compliance(c.duration, 29.97, QStringLiteral("01:00:00;00"));
        EXPECT_EQ(report.duration_text, QString::fromUtf8(c.title));
        EXPECT_EQ(report.duration_ok, c.verdict);
    }
}

struct DropFrameCase {
    std::optional<double> fps;
    std::optional<const char*> declared;
    std::optional<bool> verdict;
};

TEST(JudgeCompliance, DropFrameVerdict) {
    const std::vector<DropFrameCase> cases = {
        {29.97, "01:00:00;00", true},
        {30000.0 / 1001.0, "01:00:00;00", true},
        {59.94, "00:59:58;00", true},
        {29.97, " 01:00:00;00\n", true},
        {29.97, "01:00:00:00", false},
        {59.94, "00:59:58:00", false},
        {29.97, std::nullopt, std::nullopt},
        {29.97, "", std::nullopt},
        {29.97, "01:00:00.00", std::nullopt},
        {29.97, "1:00:00;00", std::nullopt},
        // Not an NTSC rate: fails whatever it declares, even nothing.
        {25, "10:00:00;00", false},
        {23.976, "01:00:00;00", false},
        {30, "01:00:00;00", false},
        {29.9699, "01:00:00;00", false},
        {25, std::nullopt, false},
        {25, "garbage", false},
        // No frame rate: cannot be judged.
        {std::nullopt, "01:00:00;00", std::nullopt},
        {std::nullopt, "01:00:00:00", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fps.value_or(-1) << " " << c.declared.value_or("-"));
        std::optional<QString> declared;
        if (c.declared) {
            declared = QString::fromUtf8(*c.declared);
        }
        const auto report = judge_compliance(32, c.fps, declared);
        EXPECT_EQ(report.drop_frame_ok, c.verdict);
    }
}

TEST(JudgeCompliance, TooltipsAreAlwaysGiven) {
    for (double duration : {0.0, 32.0}) {
        const auto report = judge_compliance(duration, std::nullopt, std::nullopt);
        EXPECT_EQ(report.duration_tooltip,
                  QStringLiteral(
                      "Durée arrondie à la seconde · Un ou plusieurs blocs de 15 s, puis 2 s"));
        EXPECT_EQ(report.drop_frame_tooltip,
                  QStringLiteral(
                      "Contrôle du timecode déclaré dans le fichier. « À vérifier » si absent."));
    }
}

TEST(ComplianceBar, SetResultWritesCaptionAndColour) {
    struct Case {
        std::optional<bool> result;
        const char* text;
        const char* colour;
    };
    const std::vector<Case> cases = {
        {true, "Drop-frame · Conforme", "#83eac1"},
        {false, "Drop-frame · Non conforme", "#ff9d9a"},
        {std::nullopt, "Drop-frame · À vérifier", "#f1c568"},
    };
    QWidget parent;
    for (const auto& c : cases) {
        auto* label = new QLabel(&parent);
        ComplianceBar::set_result(label, QStringLiteral("Drop-frame"), c.result);
        EXPECT_EQ(label->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(label->styleSheet(),
                  QStringLiteral("color: ") + QString::fromLatin1(c.colour) + QStringLiteral(";"));
        label->ensurePolished();
        EXPECT_EQ(label->palette().color(QPalette::WindowText),
                  QColor(QString::fromLatin1(c.colour)));
    }
    // The separator is a space, a middle dot U+00B7 and a space.
    auto* label = new QLabel(&parent);
    ComplianceBar::set_result(label, QStringLiteral("Durée"), std::nullopt);
    EXPECT_EQ(label->text(), QStringLiteral("Durée") + QChar(' ') + QChar(0x00B7) + QChar(' ') +
                                 QStringLiteral("À vérifier"));
}

TEST(ComplianceBar, StartsHiddenWithEmptyResults) {
    QWidget video;
    ComplianceBar bar(&video);
    EXPECT_EQ(bar.objectName(), QStringLiteral("compliance"));
    EXPECT_TRUE(bar.isHidden());
    EXPECT_EQ(bar.parentWidget(), &video);

    // Three lines: the row of the title and the two verdicts, the loudness, the checks.
    auto* lines = qobject_cast<QVBoxLayout*>(bar.layout());
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->contentsMargins(), QMargins(10, 6, 10, 6));
    ASSERT_EQ(lines->count(), 3);
    auto* row = qobject_cast<QHBoxLayout*>(lines->itemAt(0)->layout());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(row->spacing(), 12);
    ASSERT_EQ(row->count(), 5);
    EXPECT_NE(row->itemAt(4)->spacerItem(), nullptr); // room a longer loudness line may take
    // First the fold control, unfolded.
    EXPECT_EQ(row->itemAt(0)->widget(), bar.fold_control());
    EXPECT_EQ(bar.fold_control()->text(), QString::fromUtf8("▾"));
    EXPECT_EQ(bar.fold_control()->objectName(), QStringLiteral("fold"));
    EXPECT_FALSE(bar.folded());
    std::vector<QLabel*> labels;
    for (int i = 1; i < 4; ++i) {
        labels.push_back(qobject_cast<QLabel*>(row->itemAt(i)->widget()));
        ASSERT_NE(labels.back(), nullptr);
        EXPECT_TRUE(labels.back()->objectName().isEmpty());
    }
    EXPECT_EQ(labels[0]->text(), QStringLiteral("Conformité"));
    EXPECT_TRUE(labels[0]->styleSheet().isEmpty());
    EXPECT_EQ(labels[1], bar.duration);
    EXPECT_EQ(labels[2], bar.drop_frame);
    EXPECT_TRUE(bar.duration->text().isEmpty());
    EXPECT_TRUE(bar.drop_frame->text().isEmpty());
    // The loudness and the checks' lines wait, hidden, for their first report,
    // and take no room.
    for (int i : {1, 2}) {
        auto* line = lines->itemAt(i)->layout();
        ASSERT_NE(line, nullptr);
        QLabel* shown = i == 1 ? bar.loudness : bar.checks;
        EXPECT_EQ(line->itemAt(0)->widget(), shown);
        EXPECT_TRUE(shown->isHidden());
    }
}

TEST(ComplianceBar, ShowResultsFillsSizesAndShows) {
    QWidget video;
    video.resize(800, 500);
    ComplianceBar bar(&video);
    bar.resize(5, 5);
    bar.show_results(QStringLiteral("Durée 00:00:32"), true, std::nullopt);
    EXPECT_FALSE(bar.isHidden());
    EXPECT_EQ(bar.duration->text(), QStringLiteral("Durée 00:00:32 · Conforme"));
    EXPECT_EQ(bar.duration->styleSheet(), QStringLiteral("color: #83eac1;"));
    EXPECT_EQ(bar.drop_frame->text(), QStringLiteral("Drop-frame · À vérifier"));
    EXPECT_EQ(bar.drop_frame->styleSheet(), QStringLiteral("color: #f1c568;"));
    EXPECT_EQ(bar.size(), bar.sizeHint());
    const int short_width = bar.width();

    // Hidden (a new video opening), then shown with the next video's longer texts.
    bar.hide();
    bar.show_results(QStringLiteral("Durée 00:00:00.500"), false, false);
    EXPECT_FALSE(bar.isHidden());
    EXPECT_EQ(bar.duration->text(), QStringLiteral("Durée 00:00:00.500 · Non conforme"));
    EXPECT_EQ(bar.drop_frame->text(), QStringLiteral("Drop-frame · Non conforme"));
    EXPECT_EQ(bar.drop_frame->styleSheet(), QStringLiteral("color: #ff9d9a;"));
    EXPECT_EQ(bar.size(), bar.sizeHint());
    EXPECT_GT(bar.width(), short_width);
}

TEST(ComplianceBar, ShowComplianceFillsVerdictsAndTooltips) {
    QWidget video;
    ComplianceBar bar(&video);
    // A 29.97 video that declares no timecode: judged "À vérifier".
    show_compliance(bar, judge_compliance(16.5, 29.97, std::nullopt));
    EXPECT_FALSE(bar.isHidden());
    EXPECT_EQ(bar.duration->text(), QStringLiteral("Durée 00:00:17 · Conforme"));
    EXPECT_EQ(bar.drop_frame->text(), QStringLiteral("Drop-frame · À vérifier"));
    EXPECT_EQ(bar.duration->toolTip(), DURATION_TOOLTIP);
    EXPECT_EQ(bar.drop_frame->toolTip(), DROP_FRAME_TOOLTIP);

    // The tooltips are set again on every call.
    bar.duration->setToolTip(QString());
    bar.drop_frame->setToolTip(QString());
    show_compliance(bar, judge_compliance(0, std::nullopt, QStringLiteral("01:00:00;00")));
    EXPECT_EQ(bar.duration->text(), QStringLiteral("Durée · À vérifier"));
    EXPECT_EQ(bar.drop_frame->text(), QStringLiteral("Drop-frame · À vérifier"));
    EXPECT_EQ(bar.duration->toolTip(), DURATION_TOOLTIP);
    EXPECT_EQ(bar.drop_frame->toolTip(), DROP_FRAME_TOOLTIP);
}

// The badge draws its styled frame from a copy made once per size: it must
// look as the style sheet draws a plain frame of the same name and contents,
// also after new texts have resized it.
TEST(ComplianceBar, LooksAsTheStyleSheetDrawsIt) {
    qApp->setStyleSheet(STYLE);
    struct Restore {
        ~Restore() { qApp->setStyleSheet(QString()); }
    } restore;
    QWidget picture;
    picture.resize(700, 120);
    fill_backdrop(picture, QColor(0xc8, 0x32, 0x78));

    ComplianceBar bar(&picture);
    QFrame plain(&picture);
    plain.setObjectName(QStringLiteral("compliance"));
    auto* row = new QHBoxLayout(&plain);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(12);
    auto* fold = new QPushButton(QString::fromUtf8("▾"), &plain);
    fold->setObjectName(QStringLiteral("fold"));
    fold->setFlat(true);
    row->addWidget(fold);
    row->addWidget(new QLabel(QStringLiteral("Conformité"), &plain));
    auto* duration = new QLabel(&plain);
    auto* drop_frame = new QLabel(&plain);
    row->addWidget(duration);
    row->addWidget(drop_frame);
    picture.show();

    struct Texts {
        const char* duration;
        std::optional<bool> duration_ok, drop_frame_ok;
    };
    for (const Texts& texts :
         {Texts{"Durée 00:00:17", true, std::nullopt}, Texts{"Durée 00:00:00.500", false, false}}) {
        SCOPED_TRACE(texts.duration);
        bar.show_results(QString::fromUtf8(texts.duration), texts.duration_ok, texts.drop_frame_ok);
        ComplianceBar::set_result(duration, QString::fromUtf8(texts.duration), texts.duration_ok);
        ComplianceBar::set_result(drop_frame, QStringLiteral("Drop-frame"), texts.drop_frame_ok);
        plain.adjustSize();
        ASSERT_EQ(bar.size(), plain.size());
        bar.move(0, 0);
        plain.move(0, 60);
        const QImage cached = picture.grab(bar.geometry()).toImage();
        const QImage styled = picture.grab(plain.geometry()).toImage();
        int worst = 0;
        for (int y = 0; y < cached.height(); ++y) {
            for (int x = 0; x < cached.width(); ++x) {
                const QColor a(cached.pixel(x, y));
                const QColor b(styled.pixel(x, y));
                worst = std::max({worst, std::abs(a.red() - b.red()),
                                  std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
            }
        }
        // Translucent edges drawn into the copy first may round one step apart.
        EXPECT_LE(worst, 1);
    }
}

// The checks' row from verdicts and findings at 25 fps, counted from zero or
// on the file's own timecode.
TEST(ChecksRow, TextColourStateAndTooltip) {
    const auto at = [](CheckKind kind, long long first, long long last) {
        return DeliveryFinding{kind, first, last, first / 25.0, last / 25.0, QStringLiteral("d")};
    };
    const DeliveryFinding loudness{CheckKind::Loudness,
                                   std::nullopt,
                                   std::nullopt,
                                   0,
                                   0,
                                   QStringLiteral("Intégré −20,0 LUFS au-dessus de −23,0")};
    const std::vector<CheckVerdict> done = {{CheckKind::VideoLevels, true, {}},
                                            {CheckKind::Black, true, {}},
                                            {CheckKind::Flashes, true, {}},
                                            {CheckKind::Loudness, true, {}}};
    const auto with = [&](std::vector<std::pair<CheckKind, std::optional<bool>>> changed,
                          const QString& caption = {}) {
        std::vector<CheckVerdict> verdicts = done;
        for (const auto& [kind, ok] : changed) {
            for (CheckVerdict& verdict : verdicts) {
                if (verdict.kind == kind) {
                    verdict.ok = ok;
                    verdict.caption = ok.has_value() ? QString() : caption;
                }
            }
        }
        return verdicts;
    };
    MediaFacts elapsed;
    elapsed.duration = 20;
    elapsed.fps = 25;
    MediaFacts source = elapsed;
    source.source_timecode = "10:00:00:00";
    const QString destination =
        QStringLiteral("Destination : Publicité TV France · Cliquez pour en choisir une autre");
    const QString flashes =
        QStringLiteral("Flashs : une indication du risque, pas une certification");

    struct Case {
        const char* name;
        std::vector<CheckVerdict> verdicts;
        std::vector<DeliveryFinding> findings;
        MediaFacts facts;
        ChecksRow row;
    };
    const Case cases[] = {
        {"clean",
         done,
         {},
         elapsed,
         {QStringLiteral("Contrôles · conforme"), true, false,
          QStringLiteral("Aucun constat\n") + destination + QLatin1Char('\n') + flashes}},
        {"one finding",
         with({{CheckKind::Black, false}}),
         {at(CheckKind::Black, 0, 24)},
         elapsed,
         {QStringLiteral("Contrôles · 1 constat"), false, false,
          QStringLiteral("Noir · 00:00:00:00–00:00:00:24\n") + destination + QLatin1Char('\n') +
              flashes}},
        // The first finding of each failing check, then how many more; a
        // finding on the whole file by what it says.
        {"several, on the file's timecode",
         with({{CheckKind::VideoLevels, false}, {CheckKind::Loudness, false}}),
         {loudness, at(CheckKind::VideoLevels, 150, 199), at(CheckKind::VideoLevels, 250, 250),
          at(CheckKind::VideoLevels, 300, 310)},
         source,
         {QStringLiteral("Contrôles · 4 constats"), false, false,
          QStringLiteral("Niveaux vidéo · 10:00:06:00–10:00:07:24 et 2 autres\n"
                         "Loudness · Intégré −20,0 LUFS au-dessus de −23,0\n") +
              destination + QLatin1Char('\n') + flashes}},
        // While a check measures, no verdict, though another has failed already.
        {"measuring",
         with({{CheckKind::Black, std::nullopt}, {CheckKind::Loudness, false}},
              QStringLiteral("Mesure…")),
         {loudness},
         elapsed,
         {QStringLiteral("Contrôles · Mesure…"), std::nullopt, true,
          QStringLiteral("Noir · Mesure…\nLoudness · Intégré −20,0 LUFS au-dessus de −23,0\n") +
              destination + QLatin1Char('\n') + flashes}},
        {"cannot be judged",
         with({{CheckKind::Loudness, std::nullopt}}, QStringLiteral("Pas de son")),
         {},
         elapsed,
         {QStringLiteral("Contrôles · à vérifier"), std::nullopt, false,
          QStringLiteral("Loudness · Pas de son\n") + destination + QLatin1Char('\n') + flashes}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeliveryReport report;
        report.destination = QStringLiteral("Publicité TV France");
        report.verdicts = c.verdicts;
        report.findings = c.findings;
        const ChecksRow row = checks_row(report, c.facts);
        EXPECT_EQ(row.text, c.row.text);
        EXPECT_EQ(row.ok, c.row.ok);
        EXPECT_EQ(row.measuring, c.row.measuring);
        EXPECT_EQ(row.tooltip, c.row.tooltip) << row.tooltip.toStdString();
    }

    // Without flashes among the destination's checks, no word on them.
    DeliveryReport report;
    report.destination = QStringLiteral("Publicité TV France");
    report.verdicts = {{CheckKind::Black, true, {}}};
    EXPECT_FALSE(checks_row(report, elapsed).tooltip.contains(QStringLiteral("Flashs")));
}

// The row's colours on the badge: the verdict's, the secondary text while measuring.
TEST(ChecksRow, ShownInTheVerdictsColours) {
    QWidget video;
    ComplianceBar bar(&video);
    bar.show_results(QStringLiteral("Durée 00:00:32"), true, true);
    EXPECT_TRUE(bar.checks->isHidden());
    struct Case {
        ChecksRow row;
        const char* colour;
    };
    const Case cases[] = {
        {{QStringLiteral("Contrôles · Mesure…"), std::nullopt, true, QStringLiteral("t")},
         "#a3b1c2"},
        {{QStringLiteral("Contrôles · conforme"), true, false, QStringLiteral("t")}, "#83eac1"},
        {{QStringLiteral("Contrôles · 3 constats"), false, false, QStringLiteral("t")}, "#ff9d9a"},
        {{QStringLiteral("Contrôles · à vérifier"), std::nullopt, false, QStringLiteral("t")},
         "#f1c568"},
    };
    for (const Case& c : cases) {
        bar.show_checks(c.row);
        EXPECT_EQ(bar.checks->text(), c.row.text);
        EXPECT_EQ(bar.checks->styleSheet(),
                  QStringLiteral("color: %1;").arg(QLatin1String(c.colour)));
        EXPECT_EQ(bar.checks->toolTip(), QStringLiteral("t"));
        EXPECT_FALSE(bar.checks->isHidden());
    }
    // Beneath the verdicts, and folded away with them.
    EXPECT_EQ(bar.checks->geometry().left(), bar.duration->geometry().left());
    bar.set_folded(true);
    EXPECT_TRUE(bar.checks->isHidden());
    bar.set_folded(false);
    EXPECT_FALSE(bar.checks->isHidden());
}

// Folded, the title takes the colour of the worst verdict it hides; a row
// still measuring counts for nothing.
TEST(ComplianceBar, FoldedTitleTakesTheWorstVerdictsColour) {
    QWidget video;
    ComplianceBar bar(&video);
    QLabel* title = nullptr;
    for (QLabel* label : bar.findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("Conformité")) {
            title = label;
        }
    }
    ASSERT_NE(title, nullptr);
    const ChecksRow measuring{QStringLiteral("Contrôles · Mesure…"), std::nullopt, true, {}};
    const ChecksRow findings{QStringLiteral("Contrôles · 2 constats"), false, false, {}};
    struct Case {
        const char* name;
        std::optional<bool> duration;
        std::optional<bool> drop_frame;
        ChecksRow checks;
        const char* colour;
    };
    const Case cases[] = {
        {"all conform", true, true, measuring, "#83eac1"},
        {"one to check", true, std::nullopt, measuring, "#f1c568"},
        {"a check fails", true, std::nullopt, findings, "#ff9d9a"},
        {"a rule fails", false, true, measuring, "#ff9d9a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bar.set_folded(false);
        bar.show_results(QStringLiteral("Durée 00:00:32"), c.duration, c.drop_frame);
        bar.show_checks(c.checks);
        EXPECT_TRUE(title->styleSheet().isEmpty());
        bar.set_folded(true);
        EXPECT_EQ(title->styleSheet(), QStringLiteral("color: %1;").arg(QLatin1String(c.colour)));
    }
    bar.set_folded(false);
    EXPECT_TRUE(title->styleSheet().isEmpty());
}

} // namespace
} // namespace ormel
