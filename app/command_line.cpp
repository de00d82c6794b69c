#include "app/command_line.h"

#include "platform/system.h"

namespace ormel {

namespace {

std::string program_name(const std::vector<std::string>& arguments) {
    if (arguments.empty() || arguments.front().empty()) {
        return "ormel";
    }
    const std::string& path = arguments.front();
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string usage(const std::string& program) {
    return "Utilisation : " + program + " [-h] [video]\n";
}

std::string help(const std::string& program) {
    std::string text = usage(program);
    text += "\n";
    text += DESCRIPTION;
    text += "\n\nArguments :\n  video       ";
    text += VIDEO_HELP;
    text += "\n\nOptions :\n  -h, --help  affiche cette aide et quitte\n";
    return text;
}

CommandLine failure(const std::string& program, std::string_view message) {
    CommandLine line;
    line.exit_status = 2;
    line.errors = usage(program) + program + " : erreur : " + std::string(message) + "\n";
    return line;
}

} // namespace

CommandLine parse_command_line(const std::vector<std::string>& arguments, std::string_view system) {
    const std::string program = program_name(arguments);
    std::vector<std::string> positionals;
    std::optional<std::string> unknown_option;
    bool wants_help = false;
    bool options_ended = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!options_ended && argument == "--") {
            options_ended = true;
        } else if (!options_ended && (argument == "-h" || argument == "--help")) {
            wants_help = true;
        } else if (!options_ended && argument.size() > 1 && argument.front() == '-') {
            if (!unknown_option) {
                unknown_option = argument;
            }
        } else {
            positionals.push_back(argument);
        }
    }
    // The help wins over every error, on every system.
    if (wants_help) {
        CommandLine line;
        line.exit_status = 0;
        line.output = help(program);
        return line;
    }
    if (unknown_option) {
        return failure(program, "option inconnue : " + *unknown_option);
    }
    if (positionals.size() > 1) {
        return failure(program, "argument inattendu : " + positionals[1]);
    }
    if (!platform::supported_system(system)) {
        return failure(program, WINDOWS_ONLY);
    }
    CommandLine line;
    if (!positionals.empty()) {
        line.video = positionals.front();
    }
    return line;
}

} // namespace ormel
