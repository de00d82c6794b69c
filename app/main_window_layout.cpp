// The window's regions, the overlays on the video area and the two view toggles.

#include "app/main_window.h"
#include "app/overlays.h"
#include "app/widgets.h"
#include "engine/video_surface.h"
#include "view/audio_meter.h"
#include "view/compliance_bar.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ormel {

const QString GO_TO_HINT = QStringLiteral("Ctrl+G : aller à un timecode");

QFrame* MainWindow::make_header() {
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("header"));
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(18, 11, 18, 11);
    row->setSpacing(9);
    row->addWidget(label(QStringLiteral("ORMEL"), QStringLiteral("brand")));
    row->addWidget(label(QStringLiteral("Vidéo Notes"), QStringLiteral("title")));
    row->addSpacing(12);
    filename = label(QStringLiteral("Aucune vidéo ouverte"));
    // Takes the width that is left; a long name is clipped, never widens the window.
    filename->setMinimumWidth(0);
    filename->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(filename, 1);
    open_button = button(
        QStringLiteral("Ouvrir…"), [this](bool) { choose_video(); }, {}, QStringLiteral("Ctrl+O"));
    notes_button = button(
        QStringLiteral("Notes"), [this](bool on) { toggle_notes(on); }, {}, {}, false);
    meter_button = button(
        QStringLiteral("Audio"), [this](bool on) { toggle_meter(on); }, {},
        QStringLiteral("Afficher ou masquer le vumètre"), true);
    full_button = button(
        QStringLiteral("Plein écran"), [this](bool) { toggle_fullscreen(); }, {},
        QStringLiteral("F11"));
    for (QPushButton* widget : {open_button, notes_button, meter_button, full_button}) {
        row->addWidget(widget);
    }
    return frame;
}

QFrame* MainWindow::make_controls() {
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("controls"));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(18, 8, 18, 10);
    column->setSpacing(5);

    auto* timeline = new QHBoxLayout;
    clock = label(QStringLiteral("00:00:00:--"), QStringLiteral("clock"));
    clock->setToolTip(GO_TO_HINT);
    slider = new Timeline(Qt::Horizontal);
    slider->setAccessibleName(QStringLiteral("Position dans la vidéo"));
    slider->setRange(0, TIMELINE_STEPS);
    connect(slider, &QSlider::valueChanged, this, &MainWindow::on_slider);
    connect(slider, &QSlider::sliderReleased, this, [this] { seek_slider(slider->value()); });
    connect(slider, &Timeline::marker_clicked, this, &MainWindow::jump_to_row);
    slider->setToolTip(QStringLiteral("Maj+↓ : note suivante · Maj+↑ : note précédente · "
                                      "Origine : début · Fin : dernière image"));
    total = label(QStringLiteral("--:--:--"), QStringLiteral("total"));
    total->setAccessibleName(QStringLiteral("Durée totale"));
    // Which timecode the clock shows; hidden while the video declares none.
    clock_mode = label(QString(), QStringLiteral("clockMode"));
    clock_mode->hide();
    go_to_field = new QLineEdit;
    go_to_field->setObjectName(QStringLiteral("goTo"));
    go_to_field->setAccessibleName(QStringLiteral("Aller au timecode"));
    go_to_field->setPlaceholderText(QStringLiteral("HH:MM:SS:II"));
    go_to_field->setToolTip(
        QStringLiteral("Timecode, temps HH:MM:SS.mmm ou nombre d’images · Entrée pour y aller · "
                       "Échap pour fermer"));
    go_to_field->hide();
    timeline->addWidget(clock);
    timeline->addWidget(clock_mode);
    timeline->addWidget(go_to_field);
    timeline->addWidget(slider, 1);
    timeline->addWidget(total);
    column->addLayout(timeline);

    auto* transport = new QHBoxLayout;
    transport->setSpacing(7);
    play = button(
        QStringLiteral("▶  Lecture"), [this](bool) { play_pause(); }, QStringLiteral("play"),
        QStringLiteral("Espace"));
    play->setMinimumWidth(160);
    transport->addWidget(play);
    navigation = {
        button(
            QStringLiteral("−5 s"), [this](bool) { seek_relative(-5); }, {},
            QStringLiteral("Flèche gauche")),
        button(
            QStringLiteral("+5 s"), [this](bool) { seek_relative(5); }, {},
            QStringLiteral("Flèche droite")),
        button(
            QStringLiteral("‹ Image"), [this](bool) { step(-1); }, {}, QStringLiteral("Ctrl+←")),
        button(
            QStringLiteral("Image ›"), [this](bool) { step(1); }, {}, QStringLiteral("Ctrl+→")),
    };
    for (QPushButton* widget : navigation) {
        transport->addWidget(widget);
    }
    transport->addStretch();
    speed_group = new QButtonGroup(this);
    const std::pair<const char*, double> speeds[] = {
        {"1×", 1.0}, {"1,5×", 1.5}, {"2×", 2.0}, {"5×", 5.0}};
    for (const auto& [text, speed] : speeds) {
        QPushButton* widget = button(
            QString::fromUtf8(text), [this, speed = speed](bool) { set_speed(speed); }, {},
            QStringLiteral("Vitesse de lecture"), speed == 1.0);
        speed_group->addButton(widget);
        transport->addWidget(widget);
    }
    transport->addSpacing(6);
    new_button = button(
        QStringLiteral("+ Note"), [this](bool) { start_note(); }, {},
        QStringLiteral("Commencez à taper ou appuyez sur Ctrl+N"));
    transport->addWidget(new_button);
    column->addLayout(transport);

    status =
        label(QStringLiteral("Ctrl+O pour ouvrir un fichier · Glissez une vidéo dans la fenêtre"));
    column->addWidget(status);
    return frame;
}

QFrame* MainWindow::make_sidebar() {
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("sidebar"));
    frame->setFixedWidth(286);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(12, 14, 12, 12);
    column->addWidget(label(QStringLiteral("Journal des notes"), QStringLiteral("panelTitle")));
    note_count = label(QStringLiteral("Aucune note"));
    column->addWidget(note_count);
    note_list = new QListWidget;
    note_list->setAccessibleName(QStringLiteral("Journal des notes"));
    note_list->setToolTip(QStringLiteral(
        "Clic ou Entrée : aller à la note · Maj+↓ / Maj+↑ : note suivante / précédente"));
    // A long line ends in "…" within the list's width; the preview shows it whole.
    note_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    note_list->setTextElideMode(Qt::ElideRight);
    note_list->setItemDelegate(new OneLineDelegate(note_list));
    connect(note_list, &QListWidget::currentItemChanged, this, &MainWindow::select_note);
    connect(note_list, &QListWidget::itemClicked, this, &MainWindow::jump_to_note);
    connect(note_list, &QListWidget::itemActivated, this, &MainWindow::jump_to_note);
    column->addWidget(note_list, 3);
    note_preview = new QPlainTextEdit;
    note_preview->setReadOnly(true);
    note_preview->setPlaceholderText(QStringLiteral("Sélectionnez une note pour la lire."));
    column->addWidget(note_preview, 2);
    auto* actions = new QHBoxLayout;
    edit_button = button(QStringLiteral("Modifier la note"), [this](bool) { edit_note(); });
    delete_button = button(
        QStringLiteral("Supprimer la note"), [this](bool) { delete_note(); },
        QStringLiteral("deleteNote"));
    actions->addWidget(edit_button);
    actions->addWidget(delete_button);
    column->addLayout(actions);
    export_button = button(
        QStringLiteral("Exporter…"), [this](bool) { export_notes(); }, {},
        QStringLiteral("Tableau, EDL, sous-titres ou rapport PDF · Ctrl+E"));
    column->addWidget(export_button);
    return frame;
}

QFrame* MainWindow::make_editor() {
    auto* frame = new QFrame(video);
    frame->setObjectName(QStringLiteral("editor"));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(13, 10, 13, 10);
    column->setSpacing(6);

    auto* top = new QHBoxLayout;
    editor_title = label(QStringLiteral("Nouvelle note"), QStringLiteral("panelTitle"));
    editor_time = label(QString(), QStringLiteral("clock"));
    top->addWidget(editor_title);
    top->addStretch();
    top->addWidget(editor_time);
    column->addLayout(top);

    note_input = new QPlainTextEdit;
    note_input->setAccessibleName(QStringLiteral("Texte de la note"));
    note_input->setPlaceholderText(QStringLiteral("Écrivez votre note…"));
    column->addWidget(note_input, 1);

    auto* bottom = new QHBoxLayout;
    QLabel* hint = label(QStringLiteral("En pause · Ctrl+Entrée pour reprendre"));
    // On two lines when the editor is narrow, rather than clipped.
    hint->setWordWrap(true);
    bottom->addWidget(hint, 1);
    bottom->addWidget(button(
        QStringLiteral("Annuler"), [this](bool) { cancel_draft(); }, {}, QStringLiteral("Échap")));
    bottom->addWidget(button(QStringLiteral("Enregistrer"), [this](bool) { save_draft(false); }));
    bottom->addWidget(button(
        QStringLiteral("▶  Enregistrer et lire"), [this](bool) { play_pause(); },
        QStringLiteral("save")));
    column->addLayout(bottom);
    return frame;
}

void MainWindow::place_overlays() {
    // Hidden means hidden explicitly: before the window is shown the meter counts as visible.
    std::optional<QSize> badge;
    if (!compliance->isHidden()) {
        badge = compliance->size();
    }
    const OverlayPlacement placement = ormel::place_overlays(
        video->size(), picture_aspect, meter->size(), meter->isHidden(), badge);
    meter->move(placement.meter.topLeft());
    if (placement.badge.has_value()) {
        compliance->move(placement.badge->topLeft());
    }
    editor->setGeometry(placement.editor);
}

void MainWindow::toggle_meter(bool visible) {
    meter->setVisible(visible);
    place_overlays();
}

void MainWindow::toggle_fullscreen() {
    if (isFullScreen()) {
        showNormal();
        if (was_maximized) {
            showMaximized();
        }
        full_button->setText(QStringLiteral("Plein écran"));
    } else {
        was_maximized = isMaximized();
        showFullScreen();
        full_button->setText(QStringLiteral("Quitter plein écran"));
    }
}

bool MainWindow::eventFilter(QObject* target, QEvent* event) {
    if (event->type() == QEvent::Resize && target == video) {
        if (editor != nullptr) {
            place_overlays();
        }
        // The poll draws the frame again at the new size.
        if (file_loaded()) {
            resize_pending = true;
        }
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress && (target == clock || target == clock_mode) &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        toggle_source_clock();
        return false;
    }
    if (event->type() == QEvent::FocusOut && target == go_to_field) {
        // Typing elsewhere starts a note again.
        close_go_to();
        return false;
    }
    return filter_keys(target, event);
}

} // namespace ormel
