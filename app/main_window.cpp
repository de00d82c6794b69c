#include "app/main_window.h"

#include "app/settings.h"
#include "engine/video_surface.h"
#include "view/audio_meter.h"
#include "view/compliance_bar.h"

#include <QCoreApplication>
#include <QFileSystemWatcher>
#include <QFrame>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace ormel {

const QString VIDEO_FILTER = QStringLiteral(
    "Fichiers vidéo (*.mkv *.mp4 *.mxf *.mov *.avi *.webm *.m4v *.mts *.m2ts *.mpg *.mpeg *.ts "
    "*.wmv *.ogv *.flv *.vob *.3gp);;Tous les fichiers (*)");

// The poll's period: frames announced by libmpv are painted promptly.
constexpr int POLL_MS = 12;
// Quiet time after the last change of the journal's folder before it is read.
constexpr int JOURNAL_SETTLE_MS = 150;

MainWindow::MainWindow(Player& player_, LoudnessStart start_loudness_,
                       LastFrameStart start_last_frame_)
    : QMainWindow(nullptr), player(player_), start_loudness(std::move(start_loudness_)),
      start_last_frame(std::move(start_last_frame_)) {
    setWindowTitle(QStringLiteral("ORMEL Vidéo Notes"));
    resize(1200, 755);
    setMinimumSize(870, 550);

    auto* central = new QWidget;
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    setCentralWidget(central);

    column->addWidget(make_header());

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    video = new VideoSurface;
    body->addWidget(video, 1);
    sidebar = make_sidebar();
    body->addWidget(sidebar);
    sidebar->hide();
    column->addLayout(body, 1);

    // Overlays on the picture, each above the ones before it.
    meter = new AudioMeter(video);
    compliance = new ComplianceBar(video);
    standard_key = delivery_standard(stored_standard()).key;
    compliance->set_standard(standard_key);
    connect(compliance, &ComplianceBar::standard_chosen, this, &MainWindow::choose_standard);
    editor = make_editor();
    editor->hide();
    // The area has no final size yet; its first resize places them again.
    place_overlays();

    column->addWidget(make_controls());

    setAcceptDrops(true);
    // Sees the video area's resizes and every key of the application.
    QCoreApplication::instance()->installEventFilter(this);
    update_controls();

    // Another reviewer's save shows without a click: a save is a burst of
    // changes in the folder (lock, temporary file, replacement), read once.
    journal_watcher = new QFileSystemWatcher(this);
    journal_settle = new QTimer(this);
    journal_settle->setSingleShot(true);
    journal_settle->setInterval(JOURNAL_SETTLE_MS);
    connect(journal_watcher, &QFileSystemWatcher::directoryChanged, journal_settle,
            qOverload<>(&QTimer::start));
    connect(journal_watcher, &QFileSystemWatcher::fileChanged, journal_settle,
            qOverload<>(&QTimer::start));
    connect(journal_settle, &QTimer::timeout, this, &MainWindow::follow_journal);

    timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(POLL_MS);
    connect(timer, &QTimer::timeout, this, &MainWindow::tick);
    timer->start();
}

MainWindow::~MainWindow() {
    // A window destroyed without being closed must not stay a filter.
    if (QCoreApplication* application = QCoreApplication::instance(); application != nullptr) {
        application->removeEventFilter(this);
    }
}

} // namespace ormel
