#include "app/start_up.h"

#include "app/main_window.h"
#include "app/settings.h"
#include "app/widgets.h"
#include "engine/player.h"
#include "view/style.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <QTranslator>
#include <clocale>
#include <exception>
#include <optional>

namespace ormel {

void use_font_stand_ins() {
#ifndef _WIN32
    // Open Sans sets the interface's texts a little wider than Segoe UI, never
    // narrower, so a text that fits here fits on Windows too.
    QFont::insertSubstitution(QStringLiteral("Segoe UI"), QStringLiteral("Open Sans"));
#endif
}

bool install_qt_translations(QApplication& application) {
    auto* translator = new QTranslator(&application);
    const QStringList folders = {
        QDir(QApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
        QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    for (const QString& folder : folders) {
        if (translator->load(QStringLiteral("qtbase_fr"), folder)) {
            return QApplication::installTranslator(translator);
        }
    }
    // Without the file Qt's own texts stay in English; nothing else changes.
    delete translator;
    return false;
}

std::unique_ptr<QApplication> make_application(int& argc, char** argv) {
    auto application = std::make_unique<QApplication>(argc, argv);
    install_qt_translations(*application);
    use_font_stand_ins();
    // Qt takes the locale from the environment; libmpv needs "C" numbers.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setOrganizationName(ORGANISATION_NAME);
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
        QMessageBox box(QMessageBox::Critical, START_FAILED, QString::fromUtf8(error.what()),
                        QMessageBox::Ok);
        fit_title(box);
        box.exec();
        application.reset();
        return 1;
    }

    int result = 0;
    try {
        auto* window =
            new MainWindow(*player, measure_loudness, measure_last_frame, measure_checks);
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
