// Finding one's way through the video: the next and previous note, the start
// and the last frame, going to a typed time, and the clock on the file's own
// timecode.

#include "app/main_window.h"
#include "app/notes_panel.h"
#include "journal/errors.h"

#include <QLineEdit>
#include <cmath>
#include <optional>

namespace ormel {

void MainWindow::go_to_note(int direction) {
    if (!free_to_move()) {
        return;
    }
    const std::vector<Note>& shown = notes->notes();
    if (shown.empty()) {
        show_status(QStringLiteral("Aucune note dans le journal."));
        return;
    }
    const double position = session->current_position();
    // Compared by the frames that the labels name, where the rate allows: a note
    // in the frame shown is the current one, not the next nor the previous.
    const auto frame = [this](double seconds) {
        return std::round(session->frame_position(seconds) * 1e6);
    };
    const double here = frame(position);
    int target = -1;
    if (direction > 0) {
        for (std::size_t row = 0; row < shown.size() && target < 0; ++row) {
            if (frame(shown[row].seconds) > here) {
                target = static_cast<int>(row);
            }
        }
    } else {
        for (std::size_t row = shown.size(); row-- > 0 && target < 0;) {
            if (frame(shown[row].seconds) < here) {
                target = static_cast<int>(row);
            }
        }
        // The first note of that frame.
        while (target > 0 && frame(shown[static_cast<std::size_t>(target - 1)].seconds) ==
                                 frame(shown[static_cast<std::size_t>(target)].seconds)) {
            --target;
        }
    }
    if (target < 0) {
        show_status(direction > 0 ? QStringLiteral("Aucune note après cette position.")
                                  : QStringLiteral("Aucune note avant cette position."));
        return;
    }
    notes->jump_to_row(target);
}

void MainWindow::go_to_finding(int direction) {
    if (!free_to_move()) {
        return;
    }
    if (finding_starts.empty()) {
        const bool measuring =
            session->delivery_inputs().checks_state == CheckMeasurement::State::Measuring;
        show_status(measuring ? QStringLiteral("Contrôles de livraison en cours…")
                              : QStringLiteral("Aucun constat sur la durée de la vidéo."));
        return;
    }
    // Compared by frames, as the notes are: a finding that starts in the frame
    // shown is the current one.
    const auto frame = [this](double seconds) {
        return std::round(session->frame_position(seconds) * 1e6);
    };
    const double here = frame(session->current_position());
    std::optional<double> target;
    for (const double start : finding_starts) {
        const bool after = direction > 0 && frame(start) > here &&
                           (!target.has_value() || frame(start) < frame(*target));
        const bool before = direction < 0 && frame(start) < here &&
                            (!target.has_value() || frame(start) > frame(*target));
        if (after || before) {
            target = start;
        }
    }
    if (!target.has_value()) {
        show_status(direction > 0 ? QStringLiteral("Aucun constat après cette position.")
                                  : QStringLiteral("Aucun constat avant cette position."));
        return;
    }
    show_frame_at(*target);
}

void MainWindow::go_to_start() {
    if (free_to_move()) {
        action_succeeded();
        session->seek_to(0);
    }
}

void MainWindow::go_to_end() {
    if (!free_to_move() || session->duration() <= 0) {
        return;
    }
    // The last frame's start; without a rate the end itself, where libmpv keeps
    // the last frame shown.
    show_frame_at(session->duration());
}

void MainWindow::open_go_to() {
    if (free_to_move()) {
        transport->open_go_to(session->fps().has_value());
    }
}

void MainWindow::go_to_typed() {
    if (!free_to_move()) {
        transport->close_go_to();
        return;
    }
    double position = 0;
    try {
        position = session->typed_position(transport->go_to_field()->text());
    } catch (const ContentError& error) {
        // The field stays open to correct what was typed.
        show_status(QString::fromUtf8(error.what()));
        transport->mark_go_to_refused(true);
        transport->select_go_to();
        return;
    }
    transport->close_go_to();
    show_frame_at(position);
}

void MainWindow::toggle_source_clock() {
    if (!session->toggle_source_clock()) {
        return;
    }
    update_clock_mode();
    // Every timecode shown follows: the clock, the editor, the list, the ticks
    // and the delivery checks' findings.
    if (const std::optional<Draft>& draft = editor->draft(); draft.has_value()) {
        editor->show_time(session->position_timecode(draft->position));
    }
    if (session->ready()) {
        update_clock(session->current_position());
        notes->relabel();
        show_checks();
    }
}

void MainWindow::mark_loop(bool out) {
    const std::optional<double> position = session->note_position();
    if (!position.has_value()) {
        return;
    }
    const auto label = [this](double seconds) {
        return session->position_timecode(seconds);
    };
    if (out ? !session->mark_loop_out(*position) : !session->mark_loop_in(*position)) {
        show_status(out ? QStringLiteral("Fin de boucle refusée : elle précède le début (%1).")
                              .arg(label(*session->loop_in()))
                        : QStringLiteral("Début de boucle refusé : il suit la fin (%1).")
                              .arg(label(*session->loop_out())));
        return;
    }
    action_succeeded();
    if (session->looping()) {
        show_status(QStringLiteral("Boucle %1 – %2")
                        .arg(label(*session->loop_in()), label(*session->loop_out())));
    } else if (out) {
        show_status(QStringLiteral("Fin de boucle %1 · Alt+I : son début")
                        .arg(label(*session->loop_out())));
    } else {
        show_status(
            QStringLiteral("Début de boucle %1 · Alt+O : sa fin").arg(label(*session->loop_in())));
    }
}

void MainWindow::clear_loop() {
    const bool marked = session->loop_in().has_value() || session->loop_out().has_value();
    session->clear_loop();
    show_status(marked ? QStringLiteral("Boucle retirée.") : QStringLiteral("Aucune boucle."));
}

} // namespace ormel
