#include "app/start_up.h"

#include "app/main_window.h"
#include "engine/player.h"
#include "view/style.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>
#include <clocale>
#include <exception>
#include <optional>

namespace ormel {

std::unique_ptr<QApplication> make_application(int& argc, char** argv) {
    auto application = std::make_unique<QApplication>(argc, argv);
    // Qt takes the locale from the environment; libmpv needs "C" numbers.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(APPLICATION_NAME);
    // Without the file the windows simply have no icon of their own.
    QApplication::setWindowIcon(
        QIcon(QDir(QApplication::applicationDirPath()).filePath(QStringLiteral("ormel.ico"))));
    QApplication::setStyle(QStringLiteral("Fusion"));
    application->setStyleSheet(STYLE);
    return application;
}

void shut_down(std::unique_ptr<QApplication>& application, Player& player) {
    try {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        application.reset();
    } catch (...) {
        player.close();
        throw;
    }
    player.close();
}

int run(char* program, const QString& video) {
    int argc = 1;
    char* argv[] = {program, nullptr};
    std::unique_ptr<QApplication> application = make_application(argc, argv);

    std::optional<Player> player;
    try {
        player.emplace();
    } catch (const std::exception& error) {
        // The player has released whatever it had acquired.
        QMessageBox::critical(nullptr, START_FAILED, QString::fromUtf8(error.what()));
        application.reset();
        return 1;
    }

    int result = 0;
    try {
        auto* window = new MainWindow(*player);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        if (!video.isEmpty()) {
            // On the first pass of the event loop, once the window is shown.
            QTimer::singleShot(0, window, [window, video] { window->open_video(video); });
        }
        result = QApplication::exec();
    } catch (...) {
        shut_down(application, *player);
        throw;
    }
    shut_down(application, *player);
    return result;
}

} // namespace ormel
