#include "app/check_command.h"

#include "app/start_up.h"
#include "delivery/measure_delivery.h"
#include "engine/paths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <clocale>
#include <cstdio>
#include <string>

namespace ormel {

namespace {

// What the check prints and its status.
int check_file(const QString& video, const Destination& destination, std::string& out,
               std::string& errors) {
    const QString path = absolute_path(video);
    const auto fail = [&errors](const QString& reason) {
        errors += "Contrôle impossible · " + reason.toStdString() + "\n";
        return 1;
    };
    if (!QFileInfo(path).isFile()) {
        return fail(QStringLiteral("vidéo introuvable : ") + video +
                    QStringLiteral(" ; vérifiez le chemin du fichier."));
    }
    MediaFacts facts;
    DeliveryReport report;
    try {
        report = measure_delivery(to_path(path), destination, &facts);
    } catch (const PlayerError& error) {
        return fail(error.message() +
                    QStringLiteral(" ; vérifiez que le fichier est une vidéo complète et "
                                   "lisible, ou exportez-le à nouveau."));
    }
    for (const DeliveryFinding& finding : report.findings) {
        out += finding_line(finding, facts).toStdString() + "\n";
    }
    // Without a verdict, each check that gave none says why, so that "à
    // vérifier" is not a riddle.
    const std::optional<bool> conforming = report.conforming();
    for (const CheckVerdict& verdict :
         conforming.has_value() ? std::vector<CheckVerdict>() : report.verdicts) {
        const bool from_facts =
            verdict.kind == CheckKind::Format || verdict.kind == CheckKind::StartTimecode;
        if (!verdict.ok.has_value() && !from_facts && !verdict.caption.isEmpty()) {
            out +=
                (check_name(verdict.kind) + QStringLiteral(" · ") + verdict.caption).toStdString() +
                "\n";
        }
    }
    out += delivery_summary(report).toStdString() + "\n";
    return conforming == true ? 0 : 1;
}

} // namespace

int run_check(char* program, const QString& video, const QString& destination_key) {
    int argc = 1;
    char* argv[] = {program, nullptr};
    // What is printed is the program's own report; Qt's notes are not for the
    // user of the command line.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    std::string out;
    std::string errors;
    int status = 0;
    {
        // No display: nothing is painted.
        QCoreApplication application(argc, argv);
        // Qt takes the locale from the environment; libmpv needs "C" numbers.
        std::setlocale(LC_NUMERIC, "C");
        QCoreApplication::setApplicationName(APPLICATION_NAME);
        status = check_file(video, destination(destination_key), out, errors);
    }
    std::fputs(out.c_str(), stdout);
    std::fputs(errors.c_str(), stderr);
    return status;
}

} // namespace ormel
