#pragma once

// The compliance badge: delivery verdicts (duration rule, declared drop-frame
// timecode, programme loudness, the destination's delivery checks) shown over
// the picture.

#include "delivery/delivery_report.h"
#include "delivery/loudness_verdict.h"

#include <QFrame>
#include <QPixmap>
#include <QString>
#include <array>
#include <optional>

class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;

namespace ormel {

// The badge's row of delivery checks: "Contrôles · conforme", "Contrôles · 3
// constats", "Contrôles · Mesure…" or "Contrôles · à vérifier".
struct ChecksRow {
    QString text;
    std::optional<bool> ok;
    bool measuring = false; // no verdict yet: drawn in the secondary text colour
    QString tooltip;        // each failing check at its first finding, the destination
    friend bool operator==(const ChecksRow&, const ChecksRow&) = default;
};

// The row for a verdict on a file whose facts name the timecodes.
ChecksRow checks_row(const DeliveryReport& report, const MediaFacts& facts);

class ComplianceBar : public QFrame {
    Q_OBJECT

public:
    explicit ComplianceBar(QWidget* parent = nullptr);

    // Fills both result labels, takes the size of the new texts and shows the badge.
    void show_results(const QString& duration_text, std::optional<bool> duration_ok,
                      std::optional<bool> drop_frame_ok);

    // "<title> · <caption>" in the verdict's colour.
    static void set_result(QLabel* label, const QString& title, std::optional<bool> result);

    // The loudness row, a line beneath the two verdicts: its report in the
    // verdict's colour, or, without a verdict, its own caption ("Mesure…",
    // "Pas de son") in the secondary text colour and "À vérifier" in the amber.
    // Shown from its first report on; the badge takes the size of its new texts.
    void show_loudness(const LoudnessReport& report);
    // The delivery checks' row, a line beneath the loudness, shown from its
    // first row on.
    void show_checks(const ChecksRow& row);
    // Marks the destination of that key in the badge's menu.
    void set_destination(const QString& key);
    // The menu of the destinations, opened by a click on the loudness or the
    // checks' row.
    QMenu* destinations_menu() const { return menu_; }

    // Folded, the badge is one small line, its fold control and its title, so
    // that the picture beneath shows, the title in the colour of the worst
    // verdict it hides; the verdicts come back when it unfolds.
    // The badge takes its new size; `folded_changed` follows every change.
    void set_folded(bool folded);
    bool folded() const { return folded_; }
    QPushButton* fold_control() const { return fold_; }

    // Fields so that the window can give them tooltips.
    QLabel* duration = nullptr;
    QLabel* drop_frame = nullptr;
    QLabel* loudness = nullptr;
    QLabel* checks = nullptr;

signals:
    // The reviewer picked another destination in the menu.
    void destination_chosen(const QString& key);
    // The badge was folded or unfolded, by its control or by set_folded.
    void folded_changed(bool folded);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // Takes the size of the labels' current texts.
    void fit_texts();
    // Where the lines beneath the verdicts begin: past the fold control and the title.
    int verdicts_indent() const;
    // The title's colour: the worst verdict's while folded, the theme's text otherwise.
    void show_title_colour();
    // The fold control's arrow and tooltip for the current state.
    void show_fold_control();

    QMenu* menu_ = nullptr;
    QPushButton* fold_ = nullptr;
    QLabel* title_ = nullptr;
    bool folded_ = false;
    bool loudness_reported_ = false;
    bool checks_reported_ = false;
    // How bad each verdict is (duration, drop-frame, loudness, checks): 0 none
    // yet, 1 conforming, 2 to be checked, 3 not conforming.
    std::array<int, 4> severities_{};
    QHBoxLayout* row_ = nullptr;
    QHBoxLayout* loudness_line_ = nullptr;
    QHBoxLayout* checks_line_ = nullptr;
    // The badge is repainted with every new picture beneath it, and the style
    // sheet's translucent rounded frame is slow to draw: it is drawn once per
    // size and style into this, then only copied.
    QPixmap frame_;
};

// "Conforme", "Non conforme", or "À vérifier" for a verdict that cannot be given.
QString verdict_caption(std::optional<bool> result);

// What the badge shows for one video, decided from the window's facts.
struct ComplianceReport {
    QString duration_text; // "Durée" alone when no duration is known
    std::optional<bool> duration_ok;
    std::optional<bool> drop_frame_ok;
    QString duration_tooltip;
    QString drop_frame_tooltip;
};

inline const QString DURATION_TOOLTIP =
    QStringLiteral("Durée arrondie à la seconde · Un ou plusieurs blocs de 15 s, puis 2 s");
inline const QString DROP_FRAME_TOOLTIP =
    QStringLiteral("Contrôle du timecode déclaré dans le fichier. « À vérifier » si absent.");

// duration: seconds, 0 when unknown, named as the total duration shows it; fps:
// absent or at least 1; source_timecode: the timecode the file declares.
ComplianceReport judge_compliance(double duration, std::optional<double> fps,
                                  const std::optional<QString>& source_timecode);

// Shows the report on the badge and sets both tooltips again.
void show_compliance(ComplianceBar& bar, const ComplianceReport& report);

} // namespace ormel
