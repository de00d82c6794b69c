#pragma once

// The compliance badge: two delivery verdicts (duration rule, declared
// drop-frame timecode) shown over the picture.

#include <QFrame>
#include <QPixmap>
#include <QString>
#include <optional>

class QLabel;

namespace ormel {

class ComplianceBar : public QFrame {
    Q_OBJECT

public:
    explicit ComplianceBar(QWidget* parent = nullptr);

    // Fills both result labels, takes the size of the new texts and shows the badge.
    void show_results(const QString& duration_text, std::optional<bool> duration_ok,
                      std::optional<bool> drop_frame_ok);

    // "<title> · <caption>" in the verdict's colour.
    static void set_result(QLabel* label, const QString& title, std::optional<bool> result);

    // Fields so that the window can give them tooltips.
    QLabel* duration = nullptr;
    QLabel* drop_frame = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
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

// duration: seconds, 0 when unknown; fps: absent or at least 1; total_text: the
// total-duration label as shown; source_timecode: the timecode the file declares.
ComplianceReport judge_compliance(double duration, std::optional<double> fps,
                                  const QString& total_text,
                                  const std::optional<QString>& source_timecode);

// Shows the report on the badge and sets both tooltips again.
void show_compliance(ComplianceBar& bar, const ComplianceReport& report);

} // namespace ormel
