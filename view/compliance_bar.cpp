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
#include <QStyle>
#include <QStyleOption>
#include <QVBoxLayout>

namespace ormel {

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
    loudness_line_ = new QHBoxLayout;
    loudness = new QLabel(this);
    loudness->setCursor(Qt::PointingHandCursor);
    loudness->hide();
    loudness_line_->addWidget(loudness);
    loudness_line_->addStretch(1);
    lines->addLayout(loudness_line_);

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
    QAction* heading = menu_->addAction(QStringLiteral("Norme de livraison"));
    heading->setEnabled(false);
    menu_->addSeparator();
    auto* group = new QActionGroup(menu_);
    for (const DeliveryStandard& standard : delivery_standards()) {
        QAction* action = menu_->addAction(standard.name);
        action->setCheckable(true);
        action->setData(standard.key);
        group->addAction(action);
        connect(action, &QAction::triggered, this,
                [this, key = standard.key] { emit standard_chosen(key); });
    }
    set_standard(delivery_standards().front().key);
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
    if (event->button() == Qt::LeftButton && loudness->isVisible() &&
        loudness->geometry().contains(event->position().toPoint())) {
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
    adjustSize();
}

void ComplianceBar::set_standard(const QString& key) {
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
    loudness_line_->setContentsMargins(
        fold_->sizeHint().width() + title_->sizeHint().width() + 2 * row_->spacing(), 0, 0, 0);
    loudness_reported_ = true;
    loudness->setVisible(!folded_);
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
    show_fold_control();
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

} // namespace ormel
