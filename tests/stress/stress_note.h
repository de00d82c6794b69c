#pragma once

// The notes that the stress writers commit: each one's whole text follows from its
// id, so that a note cut short or mixed with another shows at once.

#include <string>
#include <string_view>

namespace ormel::stress {

// "w<slot>-<pid>-<n>": unique over the whole run, since a writer's pid is never
// reused while the journal holds its notes.
inline std::string note_id(int slot, long pid, long n) {
    return "w" + std::to_string(slot) + "-" + std::to_string(pid) + "-" + std::to_string(n);
}

// Three lines, accented, one of them indented further, so that the text lines, their
// indent and the UTF-8 all take part.
inline std::string note_text(std::string_view id) {
    const std::string name(id);
    return name + "\n  Réglage de l’étalonnage — plan " + name + "\nfin " + name;
}

// The id of a note's text, or empty when the text is not one that note_text makes.
inline std::string id_of(std::string_view text) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
        return {};
    }
    const std::string id(text.substr(0, end));
    return note_text(id) == text ? id : std::string();
}

// A position from the id; many notes share one, so that groups are renumbered too.
inline double note_position(std::string_view id) {
    std::size_t hash = 0;
    for (const char c : id) {
        hash = hash * 31 + static_cast<unsigned char>(c);
    }
    return static_cast<double>(hash % 40) * 0.5;
}

} // namespace ormel::stress
