#include "export/notes_report.h"

#include "journal/timecode.h"
#include "view/compliance_bar.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <memory>

namespace ormel {

namespace {

constexpr int DPI = 300;
constexpr double PICTURE_MAX_HEIGHT_MM = 150;
const QColor INK(0x1b, 0x24, 0x2e);
const QColor MUTED(0x5f, 0x6d, 0x7c);
const QColor RULE(0xc9, 0xd2, 0xdb);
const QColor BRAND(0x1f, 0x7a, 0x5c);
const QColor FRAME_FILL(0xe9, 0xed, 0xf1);

QColor verdict_colour(std::optional<bool> result) {
    if (!result.has_value()) {
        return {0xa0, 0x6a, 0x00};
    }
    return *result ? QColor(0x1f, 0x7a, 0x4c) : QColor(0xb0, 0x2a, 0x25);
}

QString text_of(const std::string& text) {
    return QString::fromStdString(text);
}

QFont font(double points, bool bold = false) {
    QFont f(QStringLiteral("Segoe UI"));
    f.setPointSizeF(points);
    f.setBold(bold);
    // No ligatures: a text copied from the report, or searched in it, reads "fi", not "ﬁ".
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

// The lines of a text laid out in a column, drawn one by one so that a long text
// can go on over the next page.
class Paragraphs {
public:
    Paragraphs(const QString& text, const QFont& font, double width, QPaintDevice* device) {
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
            auto layout = std::make_unique<QTextLayout>(paragraph, font, device);
            layout->setTextOption(option);
            layout->beginLayout();
            for (QTextLine line = layout->createLine(); line.isValid();
                 line = layout->createLine()) {
                line.setLineWidth(width);
                line.setPosition(QPointF(0, 0));
                lines_.push_back(line);
            }
            layout->endLayout();
            layouts_.push_back(std::move(layout));
        }
    }
    std::size_t size() const { return lines_.size(); }
    const QTextLine& operator[](std::size_t i) const { return lines_[i]; }
    double height(std::size_t from) const {
        double total = 0;
        for (std::size_t i = from; i < lines_.size(); ++i) {
            total += lines_[i].height();
        }
        return total;
    }

private:
    std::vector<std::unique_ptr<QTextLayout>> layouts_;
    std::vector<QTextLine> lines_;
};

class Report {
public:
    Report(QBuffer& buffer, const VideoFacts& video) : writer_(&buffer), video_(video) {
        writer_.setResolution(DPI);
        writer_.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                          QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
        writer_.setTitle(QStringLiteral("Rapport de notes · ") + text_of(video.name));
        writer_.setCreator(QStringLiteral("ORMEL Vidéo Notes"));
        painter_.begin(&writer_);
    }

    ~Report() {
        if (painter_.isActive()) {
            painter_.end();
        }
    }

    void title_page(std::size_t note_count, const QDateTime& made) {
        const double left = REPORT_MARGIN_MM;
        double y = 32;
        text_at(left, y, QStringLiteral("ORMEL Vidéo Notes"), font(11, true), BRAND);
        y += 14;
        text_at(left, y, QStringLiteral("Rapport de notes"), font(26, true), INK);
        y += 14;
        y = wrapped_at(left, y, text_of(video_.name), font(15), INK, content_width());
        y += 6;
        rule(y);
        y += 10;

        const QString total = text_of(total_duration_label(video_.duration));
        QString duration = total;
        if (video_.duration > 0) {
            duration += QStringLiteral(" (exactement ") + text_of(elapsed_time(video_.duration)) +
                        QStringLiteral(")");
        }
        const QString source = video_.source_timecode.has_value() ? text_of(*video_.source_timecode)
                                                                  : QStringLiteral("non déclaré");
        const QString count = note_count == 0 ? QStringLiteral("aucune")
                              : note_count == 1
                                  ? QStringLiteral("1 note")
                                  : QString::number(note_count) + QStringLiteral(" notes");
        const QLocale french(QLocale::French, QLocale::France);
        const QString date = french.toString(made.date(), QStringLiteral("d MMMM yyyy")) +
                             QStringLiteral(" à ") +
                             french.toString(made.time(), QStringLiteral("HH:mm"));
        const std::pair<QString, QString> facts[] = {
            {QStringLiteral("Durée"), duration},
            {QStringLiteral("Cadence"), text_of(rate_label(video_.fps, video_.drop_frame))},
            {QStringLiteral("Timecode source"), source},
            {QStringLiteral("Notes"), count},
            {QStringLiteral("Rapport établi le"), date},
        };
        for (const auto& [name, value] : facts) {
            text_at(left, y, name, font(11), MUTED);
            text_at(left + 48, y, value, font(11), INK);
            y += 8.5;
        }

        y += 8;
        text_at(left, y, QStringLiteral("Conformité"), font(13, true), INK);
        y += 10;
        std::optional<QString> declared;
        if (video_.source_timecode.has_value()) {
            declared = text_of(*video_.source_timecode);
        }
        const ComplianceReport verdicts = judge_compliance(video_.duration, video_.fps, declared);
        const std::pair<QString, std::optional<bool>> rows[] = {
            {verdicts.duration_text, verdicts.duration_ok},
            {QStringLiteral("Drop-frame"), verdicts.drop_frame_ok},
        };
        for (const auto& [title, result] : rows) {
            text_at(left, y, title, font(11), INK);
            text_at(left + 48, y, verdict_caption(result), font(11, true), verdict_colour(result));
            y += 8.5;
        }
        if (video_.loudness.has_value()) {
            const LoudnessLine& loudness = *video_.loudness;
            text_at(left, y, QStringLiteral("Loudness"), font(11), INK);
            const QString caption =
                loudness.ok.has_value() ? verdict_caption(loudness.ok) : text_of(loudness.caption);
            QString shown = caption;
            if (!loudness.figures.empty()) {
                shown = text_of(loudness.figures) + QStringLiteral(" · ") + caption;
            }
            text_at(left + 48, y, shown, font(11, true), verdict_colour(loudness.ok));
            y += 6;
            y = wrapped_at(left + 48, y, text_of(loudness.details), font(9), MUTED,
                           content_width() - 48);
            y += 2.5;
        }
        y = delivery_row(y);
        y += 2;
        y = wrapped_at(left, y, DURATION_TOOLTIP, font(9), MUTED, content_width());
        wrapped_at(left, y + 1, DROP_FRAME_TOOLTIP, font(9), MUTED, content_width());
    }

    // Starts the page of the first note.
    void first_note_page() { new_page(); }

    void note(std::size_t number, const Note& note, const QImage& image) {
        QString title = QStringLiteral("Note ") + QString::number(number) + QStringLiteral(" · ") +
                        text_of(timecode(note.seconds, video_.fps, video_.drop_frame));
        QString aside = text_of(elapsed_time(note.seconds));
        if (const std::optional<std::string> source = source_timecode_at(video_, note.seconds)) {
            aside = QStringLiteral("Source ") + text_of(*source) + QStringLiteral(" · ") + aside;
        }
        block({title, aside}, image, REPORT_PICTURE_WIDTH_MM, text_of(note.text));
    }

    // The page of the delivery checks: the destination and where its figures
    // come from, each check's verdict, the verdict on the whole, then the
    // findings follow as blocks.
    void delivery_page(const DeliveryLines& delivery) {
        new_page();
        const double left = REPORT_MARGIN_MM;
        const double column = left + 48;
        double y = y_;
        text_at(left, y, QStringLiteral("Contrôles de livraison"), font(18, true), INK);
        y += 12;
        text_at(left, y, QStringLiteral("Destination"), font(11), MUTED);
        text_at(column, y, text_of(delivery.destination), font(11, true), INK);
        y += 6.5;
        if (!delivery.sources.empty()) {
            y = wrapped_at(column, y, text_of(delivery.sources), font(9), MUTED,
                           content_width() - 48);
        }
        y += 5;
        for (const CheckLine& check : delivery.checks) {
            text_at(left, y, text_of(check.name), font(11), INK);
            const QString shown = check.ok.has_value() || check.caption.empty()
                                      ? verdict_caption(check.ok)
                                      : text_of(check.caption);
            text_at(column, y, shown, font(11, true), verdict_colour(check.ok));
            y += 7.5;
        }
        if (!delivery.notice.empty()) {
            y = wrapped_at(left, y + 1, text_of(delivery.notice), font(9), MUTED, content_width());
        }
        y += 3;
        text_at(left, y, text_of(delivery.summary), font(13, true),
                verdict_colour(delivery.conforming));
        y += 10;
        if (!delivery.findings.empty()) {
            rule(y);
            y += 6;
        }
        y_ = y;
    }

    // "2 · 01:00:12:05–01:00:14:00 · Niveaux vidéo", its detail beside the
    // picture of its first frame, or across the page for a finding without one.
    void finding(std::size_t number, std::size_t count, const FindingLine& finding,
                 const QImage& image) {
        QString title = QString::number(number) + QStringLiteral(" · ");
        if (!finding.span.empty()) {
            title += text_of(finding.span) + QStringLiteral(" · ");
        }
        title += text_of(finding.kind);
        const QString aside = QStringLiteral("Constat ") + QString::number(number) +
                              QStringLiteral(" sur ") + QString::number(count);
        block({title, aside},
              finding.picture_at.has_value() ? std::optional<QImage>(image) : std::nullopt,
              REPORT_FINDING_PICTURE_WIDTH_MM, text_of(finding.detail));
    }

    void finish() {
        footer();
        painter_.end();
    }

private:
    static double mm(double millimetres) { return millimetres * DPI / 25.4; }
    static double content_width() { return REPORT_PAGE_WIDTH_MM - 2 * REPORT_MARGIN_MM; }

    void text_at(double x, double baseline_top, const QString& text, const QFont& f,
                 const QColor& colour) {
        painter_.setFont(f);
        painter_.setPen(colour);
        const QFontMetricsF metrics(f, &writer_);
        painter_.drawText(QPointF(mm(x), mm(baseline_top) + metrics.ascent()), text);
    }

    // Draws `text` wrapped to `width` mm from `top`; returns the bottom.
    double wrapped_at(double x, double top, const QString& text, const QFont& f,
                      const QColor& colour, double width) {
        const Paragraphs lines(text, f, mm(width), &writer_);
        painter_.setPen(colour);
        double y = top;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            lines[i].draw(&painter_, QPointF(mm(x), mm(y)));
            y += lines[i].height() / mm(1);
        }
        return y;
    }

    void rule(double y) {
        painter_.setPen(QPen(RULE, mm(0.3)));
        painter_.drawLine(QPointF(mm(REPORT_MARGIN_MM), mm(y)),
                          QPointF(mm(REPORT_PAGE_WIDTH_MM - REPORT_MARGIN_MM), mm(y)));
    }

    void footer() {
        text_at(REPORT_MARGIN_MM, REPORT_CONTENT_BOTTOM_MM + 6,
                QStringLiteral("Page ") + QString::number(page_), font(8.5), MUTED);
    }

    void new_page() {
        footer();
        writer_.newPage();
        ++page_;
        text_at(REPORT_MARGIN_MM, REPORT_MARGIN_MM,
                text_of(video_.name) + QStringLiteral(" — Rapport de notes"), font(8.5), MUTED);
        rule(REPORT_MARGIN_MM + 7);
        y_ = REPORT_CONTENT_TOP_MM;
    }

    struct BlockHead {
        QString title; // "Note 3 · 00:00:12;15"
        QString aside; // on the right, smaller: the source timecode and the elapsed time
    };

    // One block: its head, then the picture with the text beside it (the text
    // across the page without a picture); a text that does not fit goes on
    // over the next pages. A null image is a picture that could not be made.
    void block(const BlockHead& head, const std::optional<QImage>& picture, double picture_column,
               const QString& text) {
        double picture_width = 0;
        double picture_height = 0;
        double text_left = REPORT_MARGIN_MM;
        if (picture.has_value()) {
            const double aspect = picture->isNull()
                                      ? 16.0 / 9.0
                                      : static_cast<double>(picture->width()) / picture->height();
            // A tall picture (a phone's portrait video) is narrowed to keep within a page.
            picture_width = std::min(picture_column, PICTURE_MAX_HEIGHT_MM * aspect);
            picture_height = picture_width / aspect;
            text_left += picture_column + 6;
        }
        const double text_width = REPORT_PAGE_WIDTH_MM - REPORT_MARGIN_MM - text_left;
        const Paragraphs lines(text, font(10.5), mm(text_width), &writer_);
        const double text_height = lines.height(0) / mm(1);
        const double wanted = REPORT_BLOCK_HEADER_MM + std::max(picture_height, text_height);
        if (y_ > REPORT_CONTENT_TOP_MM && y_ + wanted > REPORT_CONTENT_BOTTOM_MM) {
            new_page();
        }

        header(head, false);
        if (picture.has_value()) {
            const QRectF frame(mm(REPORT_MARGIN_MM), mm(y_), mm(picture_width), mm(picture_height));
            if (picture->isNull()) {
                painter_.fillRect(frame, FRAME_FILL);
                painter_.setPen(MUTED);
                painter_.setFont(font(9));
                painter_.drawText(frame, Qt::AlignCenter, QStringLiteral("Image indisponible"));
            } else {
                painter_.drawImage(frame, *picture);
            }
            painter_.setPen(QPen(RULE, mm(0.2)));
            painter_.setBrush(Qt::NoBrush);
            painter_.drawRect(frame);
        }

        const double block_top = y_;
        double y = y_;
        painter_.setPen(INK);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const double height = lines[i].height() / mm(1);
            if (y + height > REPORT_CONTENT_BOTTOM_MM) {
                new_page();
                header(head, true);
                y = y_;
            }
            lines[i].draw(&painter_, QPointF(mm(text_left), mm(y)));
            y += height;
        }
        const double bottom = y_ == block_top ? std::max(y, block_top + picture_height) : y;
        y_ = bottom + REPORT_BLOCK_GAP_MM;
    }

    void header(const BlockHead& head, bool continued) {
        QString title = head.title;
        if (continued) {
            title += QStringLiteral(" (suite)");
        }
        text_at(REPORT_MARGIN_MM, y_, title, font(11, true), INK);
        const QFont small = font(9);
        const QFontMetricsF metrics(small, &writer_);
        const double width = metrics.horizontalAdvance(head.aside) / mm(1);
        text_at(REPORT_PAGE_WIDTH_MM - REPORT_MARGIN_MM - width, y_ + 0.8, head.aside, small,
                MUTED);
        y_ += REPORT_BLOCK_HEADER_MM;
    }

    // The title page's row of the delivery checks: their verdict and
    // destination, or why the report has no page of them.
    double delivery_row(double y) {
        const double left = REPORT_MARGIN_MM;
        text_at(left, y, QStringLiteral("Livraison"), font(11), INK);
        if (!video_.delivery.has_value()) {
            text_at(left + 48, y, QStringLiteral("Non contrôlée"), font(11, true),
                    verdict_colour(std::nullopt));
            y += 6;
            y = wrapped_at(left + 48, y,
                           QStringLiteral("Les contrôles de livraison n’avaient pas été mesurés "
                                          "quand ce rapport a été établi : il ne comporte "
                                          "pas leur page."),
                           font(9), MUTED, content_width() - 48);
            return y + 2.5;
        }
        const DeliveryLines& delivery = *video_.delivery;
        text_at(left + 48, y, verdict_caption(delivery.conforming), font(11, true),
                verdict_colour(delivery.conforming));
        y += 6;
        y = wrapped_at(left + 48, y,
                       text_of(delivery.destination) + QStringLiteral(" · ") +
                           text_of(delivery.summary) +
                           QStringLiteral("\nVoir la page « Contrôles de livraison »."),
                       font(9), MUTED, content_width() - 48);
        return y + 2.5;
    }

    QPdfWriter writer_;
    QPainter painter_;
    const VideoFacts& video_;
    int page_ = 1;
    double y_ = REPORT_CONTENT_TOP_MM;
};

} // namespace

std::size_t report_picture_count(const VideoFacts& video, std::size_t notes) {
    if (!video.delivery.has_value()) {
        return notes;
    }
    const std::vector<FindingLine>& findings = video.delivery->findings;
    return notes + static_cast<std::size_t>(
                       std::count_if(findings.begin(), findings.end(), [](const FindingLine& f) {
                           return f.picture_at.has_value();
                       }));
}

std::optional<QByteArray> report_pdf(const VideoFacts& video, const std::vector<Note>& notes,
                                     const QDateTime& made, const ReportPicture& picture,
                                     const ReportProgress& progress) {
    const std::vector<FindingLine> no_findings;
    const std::vector<FindingLine>& findings =
        video.delivery.has_value() ? video.delivery->findings : no_findings;
    const std::size_t total = report_picture_count(video, notes.size());
    std::size_t done = 0;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        Report report(buffer, video);
        report.title_page(notes.size(), made);
        if (!notes.empty()) {
            report.first_note_page();
        }
        for (std::size_t i = 0; i < notes.size(); ++i) {
            report.note(i + 1, notes[i], picture(notes[i].seconds));
            if (!progress(++done, total)) {
                return std::nullopt;
            }
        }
        if (video.delivery.has_value()) {
            report.delivery_page(*video.delivery);
        }
        for (std::size_t i = 0; i < findings.size(); ++i) {
            const std::optional<double> at = findings[i].picture_at;
            report.finding(i + 1, findings.size(), findings[i], at ? picture(*at) : QImage());
            if (at.has_value() && !progress(++done, total)) {
                return std::nullopt;
            }
        }
        report.finish();
    }
    buffer.close();
    return bytes;
}

} // namespace ormel
