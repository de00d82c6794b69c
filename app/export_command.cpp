#include "app/export_command.h"

#include "app/settings.h"
#include "app/start_up.h"
#include "delivery/destinations.h"
#include "export/export_notes.h"

#include <QGuiApplication>
#include <clocale>
#include <cstdio>
#include <string>

namespace ormel {

int run_export(char* program, const QString& video, ExportFormat format, const QString& output,
               const QString& destination_key) {
    // No display needed: the report paints into a PDF, never onto a screen.
#ifdef _WIN32
    int argc = 1;
    char* argv[] = {program, nullptr};
#else
    int argc = 3;
    char platform_option[] = "-platform";
    char offscreen[] = "offscreen";
    char* argv[] = {program, platform_option, offscreen, nullptr};
#endif
    // What is printed is the program's own report; Qt's notes (a runtime folder the
    // environment lacks, say) are not for the user of the command line.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    std::string out;
    std::string errors;
    int status = 0;
    {
        QGuiApplication application(argc, argv);
        use_font_stand_ins();
        // Qt takes the locale from the environment; libmpv needs "C" numbers.
        std::setlocale(LC_NUMERIC, "C");
        QGuiApplication::setApplicationName(APPLICATION_NAME);
        const Destination& chosen = destination_key.isEmpty() ? destination(stored_destination())
                                                              : destination(destination_key);
        status = export_from_command_line(video, format, output, chosen, out, errors);
    }
    std::fputs(out.c_str(), stdout);
    std::fputs(errors.c_str(), stderr);
    return status;
}

} // namespace ormel
