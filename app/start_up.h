#pragma once

// The steps of start-up and shutdown around the event loop.

#include <QString>
#include <memory>

class QApplication;

namespace ormel {

class Player;

inline const QString APPLICATION_NAME = QStringLiteral("ORMEL Vidéo Notes");
inline const QString START_FAILED = QStringLiteral("ORMEL Vidéo Notes · Démarrage impossible");

// Qt's own French texts (the Open dialog, the standard buttons): qtbase_fr.qm
// from "translations" beside the executable, else from Qt's translations
// folder. False when neither holds it.
bool install_qt_translations(QApplication& application);

// Where the system lacks the theme's fonts, the fonts that stand in for them.
void use_font_stand_ins();

// The Qt application object over the program's path alone (argc 1, argv kept
// alive by the caller), named, with the icon beside the executable, the
// "Fusion" style and the theme, Qt's French texts and the font stand-ins. Numbers are formatted the
// C way again afterwards: libmpv refuses to start otherwise.
std::unique_ptr<QApplication> make_application(int& argc, char** argv);

// The rest of start-up once the command line is read: the application, the
// player (or the critical box and 1), the window, the deferred open of `video`
// (when not empty), the event loop and the teardown. Returns the exit status.
int run(char* program, const QString& video);

// Destroys the window (it deleted itself on close) and the application object,
// then closes the player, also when one of the first two fails.
void shut_down(std::unique_ptr<QApplication>& application, Player& player);

} // namespace ormel
