// The system's failures told to the user in French, on every system: what could not be
// done to which of the user's files, why, and what to do. The system's own text is
// given only for the failures that have no text here.

#include "journal/forms.h"
#include "platform/files.h"
#include "platform/system_error.h"

namespace ormel {

namespace {

constexpr std::string_view BUSY = "Le journal est occupé. Réessayez dans un instant.";

struct Explanation {
    std::string reason;
    std::string advice; // a sentence, or empty
};

std::string capitalised(std::string_view sentence) {
    std::string text(sentence);
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') {
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    }
    return text;
}

Explanation explain(const platform::SystemError& error, const Subject& subject) {
    using platform::Failure;
    switch (error.failure()) {
    case Failure::access_denied:
        return {"accès refusé", subject.writing
                                    ? "Demandez le droit d’écrire dans ce dossier, ou " +
                                          std::string(subject.elsewhere) + "."
                                    : "Demandez le droit de lire ce fichier."};
    case Failure::read_only:
        return {"le dossier ou le disque est en lecture seule",
                capitalised(subject.elsewhere) + "."};
    case Failure::disk_full:
        return {"le disque est plein", "Libérez de la place sur ce disque, puis réessayez."};
    case Failure::name_too_long:
        return {"son chemin est trop long pour le système", std::string(subject.shorter)};
    case Failure::in_use:
        return {"le fichier est ouvert dans un autre programme",
                "Fermez-le dans cet autre programme, puis réessayez."};
    case Failure::not_found:
        return {"son dossier n’existe pas ou n’est plus accessible",
                "Vérifiez que le disque ou le partage réseau est toujours connecté, puis "
                "réessayez."};
    case Failure::not_a_file:
        return {"« " + platform::utf8_path(error.path().filename()) +
                    " » n’est pas un fichier ordinaire (un dossier, un lien vers un "
                    "périphérique ou un fichier spécial porte ce nom)",
                "Déplacez-le ou renommez-le, puis réessayez."};
    case Failure::too_large:
        return {"le fichier dépasse " + std::to_string(platform::READ_LIMIT >> 20) +
                    " Mo, bien plus que tout journal",
                "Vérifiez ce fichier : ce n’est pas un journal de notes."};
    case Failure::io_error:
        return {"le disque ou le réseau a signalé une erreur de lecture ou d’écriture",
                "Vérifiez le disque ou la connexion au partage réseau, puis réessayez."};
    case Failure::busy:
    case Failure::other:
        break;
    }
    const std::string text = error.system_text().empty() ? error.what() : error.system_text();
    return {text, ""};
}

} // namespace

FileSystemError translate(const platform::SystemError& error, const Subject& subject) {
    if (error.failure() == platform::Failure::busy) {
        return FileSystemError(std::string(BUSY), error.code());
    }
    const Explanation why = explain(error, subject);
    std::string message = (subject.writing ? "Impossible d’enregistrer " : "Impossible de lire ") +
                          subject.what + " : " + why.reason + ".";
    if (!why.advice.empty()) {
        message += " " + why.advice;
    }
    return FileSystemError(message, error.code());
}

Subject journal_subject(const std::filesystem::path& file, bool writing) {
    const std::string name = platform::utf8_path(file.filename());
    const std::string ending = std::string(Journal::SUFFIX) + ".txt";
    const bool current = name.size() >= ending.size() &&
                         name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
    return Subject{(current ? "le journal " : "l’ancien journal ") + name, writing,
                   "copiez la vidéo dans un dossier où vous pouvez écrire",
                   "Raccourcissez le nom de la vidéo ou de ses dossiers."};
}

} // namespace ormel
