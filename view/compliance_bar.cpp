#include "view/compliance_bar.h"

#include "journal/timecode.h"
#include "view/pixmap_cache.h"

#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStringList>
#include <QStyle>
#include <QStyleOption>
#include <QVBoxLayout>
#include <algorithm>

namespace ormel {

namespace {

int severity(std::optional<bool> result) {
    if (!result.has_value()) {
        return 2;
    }
    return *result ? 1 : 3;
}

} // namespace

ComplianceBar::ComplianceBar(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("compliance"));
    // The verdicts side by side; the loudness on a line of its own beneath
    // them, so that the badge stays narrow enough for the picture beside the
    // notes panel. A hidden line takes no room.
    auto* lines = new QVBoxLayout(this);
    lines->setContentsMargins(10, 6, 10, 6);
    lines->setSpacing(4);
    row_ = new QHBoxLayout;
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(12);
    fold_ = new QPushButton(this);
    fold_->setObjectName(QStringLiteral("fold"));
    fold_->setFlat(true);
    fold_->setFocusPolicy(Qt::NoFocus);
    fold_->setCursor(Qt::PointingHandCursor);
    connect(fold_, &QPushButton::clicked, this, [this] { set_folded(!folded_); });
    row_->addWidget(fold_);
    title_ = new QLabel(QStringLiteral("Conformité"), this);
    row_->addWidget(title_);
    duration = new QLabel(this);
    drop_frame = new QLabel(this);
    row_->addWidget(duration);
    row_->addWidget(drop_frame);
    row_->addStretch(1); // a longer loudness line leaves the verdicts as they are
    lines->addLayout(row_);
    // Lines beneath the verdicts, hidden until their first report; a click on
    // one opens the destinations' menu.
    const auto add_line = [this, lines](QHBoxLayout*& line) {
        line = new QHBoxLayout;
        auto* row = new QLabel(this);
        row->setCursor(Qt::PointingHandCursor);
        row->hide();
        line->addWidget(row);
        line->addStretch(1);
        lines->addLayout(line);
        return row;
    };
    loudness = add_line(loudness_line_);
    checks = add_line(checks_line_);

    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("standards"));
    // The theme's tooltip colours: Fusion's own menu is light, under the
    // theme's light text.
    menu_->setStyleSheet(QStringLiteral(
        "QMenu#standards { background: #1c2a38; border: 1px solid #4c6377; padding: 4px; }"
        "QMenu#standards::item { color: #e9eef5; padding: 5px 18px 5px 28px; border-radius: 4px; }"
        "QMenu#standards::item:selected { background: #29483f; color: #c1fae3; }"
        "QMenu#standards::item:disabled { color: #a3b1c2; }"
        "QMenu#standards::separator { height: 1px; background: #354656; margin: 4px 6px; }"));
    QAction* heading = menu_->addAction(QStringLiteral("Destination de livraison"));
    heading->setEnabled(false);
    menu_->addSeparator();
    auto* group = new QActionGroup(menu_);
    for (const Destination& destination : destinations()) {
        QAction* action = menu_->addAction(destination.name);
        action->setCheckable(true);
        action->setData(destination.key);
        group->addAction(action);
        connect(action, &QAction::triggered, this,
                [this, key = destination.key] { emit destination_chosen(key); });
    }
    set_destination(destinations().front().key);
    show_fold_control();
    // paintEvent draws the styled background itself, from frame_.
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
}

void ComplianceBar::paintEvent(QPaintEvent*) {
    if (renew_pixmap(frame_, size(), devicePixelRatioF())) {
        QPainter frame_painter(&frame_);
        QStyleOption option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_Widget, &option, &frame_painter, this);
        drawFrame(&frame_painter);
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, frame_);
}

void ComplianceBar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) {
        frame_ = QPixmap();
    }
    QFrame::changeEvent(event);
}

void ComplianceBar::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const auto on = [at](const QLabel* row) {
        return row->isVisible() && row->geometry().contains(at);
    };
    if (event->button() == Qt::LeftButton && (on(loudness) || on(checks))) {
        menu_->popup(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    QFrame::mousePressEvent(event);
}

void ComplianceBar::fit_texts() {
    // A label's new text renews the frame's own layout only, not the two
    // lines within it, which would keep the sizes of the old texts.
    row_->invalidate();
    loudness_line_->invalidate();
    checks_line_->invalidate();
    adjustSize();
}

void ComplianceBar::set_destination(const QString& key) {
    for (QAction* action : menu_->actions()) {
        if (action->isCheckable()) {
            action->setChecked(action->data().toString() == key);
        }
    }
}

void ComplianceBar::show_loudness(const LoudnessReport& report) {
    if (report.ok.has_value()) {
        set_result(loudness, report.title, report.ok);
    } else {
        const bool unsure = report.caption == QStringLiteral("À vérifier");
        loudness->setText(report.title + QStringLiteral(" · ") + report.caption);
        loudness->setStyleSheet(unsure ? QStringLiteral("color: #f1c568;")
                                       : QStringLiteral("color: #a3b1c2;"));
    }
    loudness->setToolTip(report.tooltip);
    // Beneath the verdicts, not beneath the title.
    loudness_line_->setContentsMargins(verdicts_indent(), 0, 0, 0);
    loudness_reported_ = true;
    severities_[2] = report.ok.has_value() || report.caption == QStringLiteral("À vérifier")
                         ? severity(report.ok)
                         : 0;
    show_title_colour();
    loudness->setVisible(!folded_);
    fit_texts();
}

void ComplianceBar::show_title_colour() {
    static const char* const colours[] = {nullptr, "#83eac1", "#f1c568", "#ff9d9a"};
    const int worst = *std::max_element(severities_.begin(), severities_.end());
    title_->setStyleSheet(folded_ && worst > 0
                              ? QStringLiteral("color: %1;").arg(QLatin1String(colours[worst]))
                              : QString());
}

int ComplianceBar::verdicts_indent() const {
    return fold_->sizeHint().width() + title_->sizeHint().width() + 2 * row_->spacing();
}

void ComplianceBar::show_checks(const ChecksRow& row) {
    if (row.measuring) {
        checks->setText(row.text);
        checks->setStyleSheet(QStringLiteral("color: #a3b1c2;"));
    } else {
        // The caption is the row's own ("conforme", "3 constats"), in the verdict's colour.
        set_result(checks, row.text, row.ok);
        checks->setText(row.text);
    }
    checks->setToolTip(row.tooltip);
    checks_line_->setContentsMargins(verdicts_indent(), 0, 0, 0);
    checks_reported_ = true;
    severities_[3] = row.measuring ? 0 : severity(row.ok);
    show_title_colour();
    checks->setVisible(!folded_);
    fit_texts();
}

void ComplianceBar::set_folded(bool folded) {
    if (folded == folded_) {
        return;
    }
    folded_ = folded;
    duration->setVisible(!folded);
    drop_frame->setVisible(!folded);
    loudness->setVisible(!folded && loudness_reported_);
    checks->setVisible(!folded && checks_reported_);
    show_fold_control();
    show_title_colour();
    fit_texts();
    emit folded_changed(folded);
}

void ComplianceBar::show_fold_control() {
    fold_->setText(folded_ ? QStringLiteral("▸") : QStringLiteral("▾"));
    fold_->setToolTip(folded_ ? QStringLiteral("Déplier le badge de conformité (Ctrl+B)")
                              : QStringLiteral("Replier le badge de conformité (Ctrl+B)"));
    fold_->setAccessibleName(folded_ ? QStringLiteral("Déplier le badge de conformité")
                                     : QStringLiteral("Replier le badge de conformité"));
}

void ComplianceBar::show_results(const QString& duration_text, std::optional<bool> duration_ok,
                                 std::optional<bool> drop_frame_ok) {
    set_result(duration, duration_text, duration_ok);
    set_result(drop_frame, QStringLiteral("Drop-frame"), drop_frame_ok);
    severities_[0] = severity(duration_ok);
    severities_[1] = severity(drop_frame_ok);
    show_title_colour();
    fit_texts();
    show();
}

QString verdict_caption(std::optional<bool> result) {
    if (!result.has_value()) {
        return QStringLiteral("À vérifier");
    }
    return *result ? QStringLiteral("Conforme") : QStringLiteral("Non conforme");
}

void ComplianceBar::set_result(QLabel* label, const QString& title, std::optional<bool> result) {
    QString colour = QStringLiteral("#f1c568");
    if (result.has_value()) {
        colour = *result ? QStringLiteral("#83eac1") : QStringLiteral("#ff9d9a");
    }
    label->setText(title + QStringLiteral(" · ") + verdict_caption(result));
    label->setStyleSheet(QStringLiteral("color: ") + colour + QStringLiteral(";"));
}

ComplianceReport judge_compliance(double duration, std::optional<double> fps,
                                  const std::optional<QString>& source_timecode) {
    ComplianceReport report;
    if (duration > 0) {
        report.duration_ok = peanut_duration_ok(duration);
        report.duration_text =
            QStringLiteral("Durée ") + QString::fromStdString(total_duration_label(duration));
    } else {
        report.duration_text = QStringLiteral("Durée");
    }
    if (fps.has_value()) {
        std::optional<std::string> declared;
        if (source_timecode.has_value()) {
            declared = source_timecode->toStdString();
        }
        report.drop_frame_ok = declared_drop_frame(declared);
        // Only the NTSC rates drop frames: any other rate fails, whatever it declares.
        if (!ntsc_nominal_rate(fps).has_value()) {
            report.drop_frame_ok = false;
        }
    }
    report.duration_tooltip = DURATION_TOOLTIP;
    report.drop_frame_tooltip = DROP_FRAME_TOOLTIP;
    return report;
}

void show_compliance(ComplianceBar& bar, const ComplianceReport& report) {
    bar.show_results(report.duration_text, report.duration_ok, report.drop_frame_ok);
    bar.duration->setToolTip(report.duration_tooltip);
    bar.drop_frame->setToolTip(report.drop_frame_tooltip);
}

ChecksRow checks_row(const DeliveryReport& report, const MediaFacts& facts) {
    ChecksRow row;
    const QString title = QStringLiteral("Contrôles · ");
    const std::optional<bool> conforming = report.conforming();
    const bool measuring = std::any_of(
        report.verdicts.begin(), report.verdicts.end(), [](const CheckVerdict& verdict) {
            return !verdict.ok.has_value() && verdict.caption == QStringLiteral("Mesure…");
        });
    // A verdict waits for every check: the loudness may fail long before the pictures end.
    row.ok = measuring ? std::nullopt : conforming;
    if (measuring) {
        row.measuring = true;
        row.text = title + QStringLiteral("Mesure…");
    } else if (conforming == true) {
        row.text = title + QStringLiteral("conforme");
    } else if (conforming == false) {
        const auto count = report.findings.size();
        row.text = title + QString::number(count) +
                   (count == 1 ? QStringLiteral(" constat") : QStringLiteral(" constats"));
    } else {
        row.text = title + QStringLiteral("à vérifier");
    }

    QStringList lines;
    for (const CheckVerdict& verdict : report.verdicts) {
        if (verdict.ok == true) {
            continue;
        }
        std::vector<const DeliveryFinding*> found;
        for (const DeliveryFinding& finding : report.findings) {
            if (finding.kind == verdict.kind) {
                found.push_back(&finding);
            }
        }
        QString line = check_name(verdict.kind) + QStringLiteral(" · ");
        if (found.empty()) {
            line += verdict.caption.isEmpty() ? verdict_caption(verdict.ok) : verdict.caption;
        } else {
            // Its first finding where it lies, or what it says of the whole file.
            const QString span = finding_span(*found.front(), facts);
            line += span.isEmpty() ? found.front()->detail : span;
            if (found.size() > 1) {
                const auto others = found.size() - 1;
                line += QStringLiteral(" et ") + QString::number(others) +
                        (others == 1 ? QStringLiteral(" autre") : QStringLiteral(" autres"));
            }
        }
        lines.push_back(line);
    }
    if (lines.isEmpty() && conforming == true) {
        lines.push_back(QStringLiteral("Aucun constat"));
    }
    lines.push_back(QStringLiteral("Destination : ") + report.destination +
                    QStringLiteral(" · Cliquez pour en choisir une autre"));
    if (std::any_of(
            report.verdicts.begin(), report.verdicts.end(),
            [](const CheckVerdict& verdict) { return verdict.kind == CheckKind::Flashes; })) {
        lines.push_back(QStringLiteral("Flashs : une indication du risque, pas une certification"));
    }
    row.tooltip = lines.join(QLatin1Char('\n'));
    return row;
}

} // namespace ormel
