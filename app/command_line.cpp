#include "app/command_line.h"

#include "delivery/destinations.h"
#include "platform/system.h"

#include <QString>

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

std::string export_usage(const std::string& program) {
    return "Utilisation : " + program +
           " --export FORMAT video [--output FICHIER] [--destination NOM]\n";
}

std::string check_usage(const std::string& program) {
    return "Utilisation : " + program + " --check video [--destination NOM]\n";
}

// "Publicité TV France, EBU (R128, R103), … ou États-Unis (ATSC A/85)".
std::string destination_names() {
    std::string names;
    const std::vector<Destination>& all = destinations();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i > 0) {
            names += i + 1 == all.size() ? " ou " : ", ";
        }
        names += "« " + all[i].name.toStdString() + " »";
    }
    return names;
}

std::string unknown_destination(const std::string& name) {
    return "destination inconnue : " + name + " (" + destination_names() + ")";
}

std::string help(const std::string& program) {
    std::string text = usage(program);
    text += "       " + program + " --export FORMAT video [--output FICHIER] [--destination NOM]\n";
    text += "       " + program + " --check video [--destination NOM]\n";
    text += "\n";
    text += DESCRIPTION;
    text += "\n\nArguments :\n  video       ";
    text += VIDEO_HELP;
    text += "\n\nOptions :\n  -h, --help  affiche cette aide et quitte\n";
    text += "  --export FORMAT\n"
            "              écrit les notes de la vidéo sans ouvrir de fenêtre, au format\n"
            "              csv (tableur), edl (CMX3600), srt (sous-titres) ou pdf (rapport)\n"
            "  --output FICHIER\n"
            "              le fichier à écrire ; par défaut à côté du journal, sous son\n"
            "              nom avec l’extension du format\n"
            "  --check     contrôle la livraison de la vidéo sans ouvrir de fenêtre : un\n"
            "              constat par ligne, puis le verdict ; sort avec 0 si conforme,\n"
            "              1 sinon ou si le fichier ne se lit pas\n"
            "  --destination NOM\n"
            "              la destination du contrôle ou du rapport PDF, une par ligne\n"
            "              ci-dessous ; par défaut la première pour --check, celle\n"
            "              choisie dans la fenêtre pour --export :\n";
    for (const Destination& destination : destinations()) {
        text += "                « " + destination.name.toStdString() + " »\n";
    }
    return text;
}

CommandLine failure(const std::string& usage_line, const std::string& program,
                    std::string_view message) {
    CommandLine line;
    line.exit_status = 2;
    line.errors = usage_line + program + " : erreur : " + std::string(message) + "\n";
    return line;
}

CommandLine failure(const std::string& program, std::string_view message) {
    return failure(usage(program), program, message);
}

// The value of "--name VALUE" or "--name=VALUE" at arguments[i]; i moves past it.
std::optional<std::string> option_value(const std::vector<std::string>& arguments, std::size_t& i,
                                        std::string_view name) {
    const std::string& argument = arguments[i];
    if (argument == name) {
        if (i + 1 >= arguments.size()) {
            return std::nullopt;
        }
        return arguments[++i];
    }
    return argument.substr(name.size() + 1);
}

bool is_option(std::string_view argument, std::string_view name) {
    return argument == name ||
           (argument.size() > name.size() && argument.substr(0, name.size()) == name &&
            argument[name.size()] == '=');
}

} // namespace

CommandLine parse_command_line(const std::vector<std::string>& arguments, std::string_view system) {
    const std::string program = program_name(arguments);
    std::vector<std::string> positionals;
    std::optional<std::string> unknown_option;
    bool wants_help = false;
    bool options_ended = false;
    std::optional<std::string> format_name;
    std::optional<std::string> output;
    std::optional<std::string> destination_name;
    bool check = false;
    std::optional<std::string> missing_value;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!options_ended && argument == "--") {
            options_ended = true;
        } else if (!options_ended && (argument == "-h" || argument == "--help")) {
            wants_help = true;
        } else if (!options_ended &&
                   (is_option(argument, "--export") || is_option(argument, "--output"))) {
            const bool is_export = is_option(argument, "--export");
            const std::optional<std::string> value =
                option_value(arguments, i, is_export ? "--export" : "--output");
            if (!value) {
                missing_value = is_export ? "--export" : "--output";
            } else {
                (is_export ? format_name : output) = *value;
            }
        } else if (!options_ended && argument == "--check") {
            check = true;
        } else if (!options_ended && is_option(argument, "--destination")) {
            destination_name = option_value(arguments, i, "--destination");
            if (!destination_name) {
                missing_value = "--destination";
            }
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
    const std::string export_line = export_usage(program);
    if (missing_value == "--export") {
        return failure(export_line, program,
                       "l’option --export demande un format : csv, edl, srt ou pdf");
    }
    if (missing_value == "--output" || (output && output->empty())) {
        return failure(export_line, program, "l’option --output demande un fichier");
    }
    const std::string check_line = check_usage(program);
    if (check && (format_name || output)) {
        return failure(check_line, program, "l’option --check ne va pas avec --export");
    }
    if (missing_value == "--destination" || (destination_name && destination_name->empty())) {
        return failure(format_name ? export_line : check_line, program,
                       "l’option --destination demande une destination : " + destination_names());
    }
    if (destination_name && !check && !format_name) {
        return failure(check_line, program,
                       "l’option --destination va avec --check ou --export pdf");
    }
    if (positionals.size() > 1) {
        return failure(format_name ? export_line
                       : check     ? check_line
                                   : usage(program),
                       program, "argument inattendu : " + positionals[1]);
    }
    const Destination* checked = &destinations().front();
    if (check) {
        if (positionals.empty() || positionals.front().empty()) {
            return failure(check_line, program, "le contrôle demande une vidéo");
        }
        if (destination_name) {
            checked = destination_named(QString::fromStdString(*destination_name));
            if (checked == nullptr) {
                return failure(check_line, program, unknown_destination(*destination_name));
            }
        }
    }
    std::optional<ExportFormat> format;
    const Destination* reported = nullptr; // the one kept in the settings when not named
    if (format_name) {
        format = export_format_named(*format_name);
        if (!format) {
            return failure(export_line, program,
                           "format d’export inconnu : " + *format_name + " (csv, edl, srt ou pdf)");
        }
        if (positionals.empty() || positionals.front().empty()) {
            return failure(export_line, program, "l’export demande une vidéo");
        }
        if (destination_name && *format != ExportFormat::Pdf) {
            return failure(export_line, program,
                           "l’option --destination va avec --check ou --export pdf");
        }
        if (destination_name) {
            reported = destination_named(QString::fromStdString(*destination_name));
            if (reported == nullptr) {
                return failure(export_line, program, unknown_destination(*destination_name));
            }
        }
    } else if (output) {
        return failure(export_line, program, "l’option --output va avec --export");
    }
    if (!platform::supported_system(system)) {
        return failure(program, WINDOWS_ONLY);
    }
    CommandLine line;
    if (!positionals.empty()) {
        line.video = positionals.front();
    }
    line.export_format = format;
    line.check = check;
    if (check) {
        line.check_destination = checked->key.toStdString();
    }
    if (output) {
        line.export_output = *output;
    }
    if (reported != nullptr) {
        line.export_destination = reported->key.toStdString();
    }
    return line;
}

} // namespace ormel
