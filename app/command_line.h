#pragma once

// The command line: one optional video and the help option, an export of a
// video's notes, or a check of a video's delivery, without a window. Read before Qt exists, so that
// errors end the process before anything is created.

#include "export/export.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ormel {

inline constexpr std::string_view DESCRIPTION = "Lecteur et annotation vidéo ORMEL.";
inline constexpr std::string_view VIDEO_HELP = "chemin d'une vidéo locale";
inline constexpr std::string_view WINDOWS_ONLY = "Cette version est prévue pour Windows.";

struct CommandLine {
    // Set when the process ends here: 0 after the help, 2 after an error.
    std::optional<int> exit_status;
    std::string output; // for the standard output stream
    std::string errors; // for the standard error stream
    std::string video;  // the video argument as typed; empty when absent
    // --export FORMAT VIDEO [--output FILE] [--destination NAME]: the notes of VIDEO written as
    // FORMAT, to FILE or beside the journal, without a window.
    std::optional<ExportFormat> export_format;
    std::string export_output; // as typed; empty when absent
    // --destination NAME with --export: the report's destination's key; empty
    // for the one kept in the settings.
    std::string export_destination;
    // --check VIDEO [--destination NAME]: VIDEO measured against the destination
    // of that key (the default one when not named), without a window.
    bool check = false;
    std::string check_destination; // the destination's key
};

// arguments: the program's path first, then the arguments; system: the name
// given by system_name(). The help works on every system; anything else is
// refused with WINDOWS_ONLY on a system that cannot run the program.
CommandLine parse_command_line(const std::vector<std::string>& arguments, std::string_view system);

} // namespace ormel
