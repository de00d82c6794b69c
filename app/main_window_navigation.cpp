// Finding one's way through the video: the notes as ticks on the timeline, the
// next and previous note, the start and the last frame, going to a typed time,
// and the clock on the file's own timecode.

#include "app/main_window.h"
#include "app/widgets.h"
#include "journal/errors.h"
#include "journal/timecode.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <cmath>

namespace ormel {

namespace {

// Code points of a note's first line in a tick's tooltip.
constexpr qsizetype TIP_LENGTH = 80;

// The first line of a note that is not blank, for a tick's tooltip; a long one is cut.
QString first_line(const std::string& text) {
    QString line;
    for (const QString& candidate : QString::fromStdString(text).split(QLatin1Char('\n'))) {
        line = candidate.simplified();
        if (!line.isEmpty()) {
            break;
        }
    }
    const std::u32string points = line.toStdU32String();
    if (static_cast<qsizetype>(points.size()) <= TIP_LENGTH) {
        return line;
    }
    return QString::fromStdU32String(points.substr(0, TIP_LENGTH)) + QStringLiteral("…");
}

} // namespace

void MainWindow::update_markers() {
    std::vector<TimelineMarker> markers;
    // Without a duration the timeline has no scale to place them on.
    for (std::size_t row = 0; duration > 0 && row < shown_notes.size(); ++row) {
        const Note& note = shown_notes[row];
        const QString line = first_line(note.text);
        // Notes at one position share one tick, listed in its tooltip.
        if (!markers.empty() && row > 0 && shown_notes[row - 1].seconds == note.seconds) {
            markers.back().tip += QLatin1Char('\n') + line;
            continue;
        }
        markers.push_back({slider_value(note.seconds),
                           position_timecode(note.seconds) + QStringLiteral("   ") + line,
                           static_cast<int>(row)});
    }
    slider->set_markers(std::move(markers));
}

void MainWindow::jump_to_row(int row) {
    if (!free_to_move() || row < 0 || row >= note_list->count()) {
        return;
    }
    note_list->setCurrentRow(row);
    jump_to_note(note_list->item(row));
}

void MainWindow::go_to_note(int direction) {
    if (!free_to_move()) {
        return;
    }
    if (shown_notes.empty()) {
        status->setText(QStringLiteral("Aucune note dans le journal."));
        return;
    }
    const double position = current_position();
    // Compared by the frames that the labels name, where the rate allows: a note
    // in the frame shown is the current one, not the next nor the previous.
    const auto frame = [this](double seconds) {
        return std::round(frame_position(seconds) * 1e6);
    };
    const double here = frame(position);
    int target = -1;
    if (direction > 0) {
        for (std::size_t row = 0; row < shown_notes.size() && target < 0; ++row) {
            if (frame(shown_notes[row].seconds) > here) {
                target = static_cast<int>(row);
            }
        }
    } else {
        for (std::size_t row = shown_notes.size(); row-- > 0 && target < 0;) {
            if (frame(shown_notes[row].seconds) < here) {
                target = static_cast<int>(row);
            }
        }
        // The first note of that frame.
        while (target > 0 && frame(shown_notes[static_cast<std::size_t>(target - 1)].seconds) ==
                                 frame(shown_notes[static_cast<std::size_t>(target)].seconds)) {
            --target;
        }
    }
    if (target < 0) {
        status->setText(direction > 0 ? QStringLiteral("Aucune note après cette position.")
                                      : QStringLiteral("Aucune note avant cette position."));
        return;
    }
    jump_to_row(target);
}

void MainWindow::go_to_start() {
    if (free_to_move()) {
        seek_to(0);
    }
}

void MainWindow::go_to_end() {
    if (!free_to_move() || duration <= 0) {
        return;
    }
    // The last frame's start; without a rate the end itself, where libmpv keeps
    // the last frame shown.
    if (pause()) {
        seek_to(frame_position(duration));
    }
}

void MainWindow::open_go_to() {
    if (!free_to_move()) {
        return;
    }
    go_to_field->setPlaceholderText(fps.has_value() ? clock->text()
                                                    : QStringLiteral("HH:MM:SS.mmm"));
    go_to_field->setText(clock->text());
    go_to_field->show();
    go_to_field->setFocus(Qt::ShortcutFocusReason);
    go_to_field->selectAll();
}

void MainWindow::close_go_to() {
    if (go_to_field->isHidden()) {
        return;
    }
    const bool had_focus = go_to_field->hasFocus();
    go_to_field->hide();
    if (had_focus) {
        play->setFocus(Qt::OtherFocusReason);
    }
}

double MainWindow::typed_position(const QString& typed) const {
    const std::string text = typed.trimmed().toStdString();
    const bool frames = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    const bool elapsed = text.find_first_of(".,") != std::string::npos;
    double position = 0;
    if (shows_source() && !frames) {
        // As the clock shows it: from the file's own start.
        if (elapsed) {
            position =
                position_of_typed_time(text, fps, drop_frame) - frame_start(*source_start, fps);
        } else {
            const std::int64_t frame = frame_of_timecode(text, fps, drop_frame) - *source_start;
            if (frame < 0) {
                throw ContentError("Ce timecode précède le début de la vidéo (" +
                                   source_label.toStdString() + ").");
            }
            position = frame_start(frame, fps);
        }
    } else {
        // A frame count is always counted from the video's first frame.
        position = position_of_typed_time(text, fps, drop_frame);
    }
    if (position < 0) {
        throw ContentError("Ce temps précède le début de la vidéo.");
    }
    if (duration > 0 && position >= duration) {
        throw ContentError("Ce temps dépasse la fin de la vidéo (" + total->text().toStdString() +
                           ").");
    }
    return position;
}

void MainWindow::go_to_typed() {
    if (!free_to_move()) {
        close_go_to();
        return;
    }
    double position = 0;
    try {
        position = typed_position(go_to_field->text());
    } catch (const ContentError& error) {
        // The field stays open to correct what was typed.
        status->setText(QString::fromUtf8(error.what()));
        go_to_field->selectAll();
        return;
    }
    close_go_to();
    if (pause()) {
        seek_to(frame_position(position));
    }
}

void MainWindow::toggle_source_clock() {
    if (!source_start.has_value()) {
        return;
    }
    source_clock = !source_clock;
    update_clock_mode();
    // Every timecode shown follows: the clock, the editor, the list and the ticks.
    if (draft.has_value()) {
        editor_time->setText(position_timecode(draft->position));
    }
    if (ready()) {
        update_clock(current_position());
        show_notes(shown_notes);
    }
}

void MainWindow::update_clock_mode() {
    if (!source_start.has_value()) {
        clock_mode->hide();
        clock->setToolTip(GO_TO_HINT);
        clock->unsetCursor();
    } else {
        clock_mode->setText(shows_source() ? QStringLiteral("TC source")
                                           : QStringLiteral("TC écoulé"));
        const QString hint =
            (shows_source() ? QStringLiteral("Timecode du fichier, qui commence à ") +
                                  source_label + QStringLiteral(" · Cliquez pour le temps écoulé")
                            : QStringLiteral("Temps écoulé depuis le début · Cliquez pour le "
                                             "timecode du fichier (") +
                                  source_label + QStringLiteral(")")) +
            QStringLiteral(" · ") + GO_TO_HINT;
        clock->setToolTip(hint);
        clock_mode->setToolTip(hint);
        clock->setCursor(Qt::PointingHandCursor);
        clock_mode->setCursor(Qt::PointingHandCursor);
        clock_mode->show();
    }
}

} // namespace ormel
