// The entry point: the command line is read before anything is created.

#include "app/check_command.h"
#include "app/command_line.h"
#include "app/export_command.h"
#include "app/start_up.h"
#include "platform/system.h"

#include <QString>
#include <cstdio>

int main(int argc, char** argv) {
    const ormel::CommandLine line = ormel::parse_command_line(
        ormel::platform::command_line_arguments(argc, argv), ormel::platform::system_name());
    if (line.exit_status.has_value()) {
        std::fputs(line.output.c_str(), stdout);
        std::fputs(line.errors.c_str(), stderr);
        return *line.exit_status;
    }
    static char fallback[] = "ormel";
    char* program = argc > 0 ? argv[0] : fallback;
    if (line.check) {
        return ormel::run_check(program, QString::fromStdString(line.video),
                                QString::fromStdString(line.check_destination));
    }
    if (line.export_format.has_value()) {
        return ormel::run_export(program, QString::fromStdString(line.video), *line.export_format,
                                 QString::fromStdString(line.export_output),
                                 QString::fromStdString(line.export_destination));
    }
    return ormel::run(program, QString::fromStdString(line.video));
}
