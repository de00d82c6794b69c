// The journal file as anyone may have left it: any bytes in place of
// clip-CORRECTION-A-FAIRE.txt, read as the program reads it. Whatever reads must be
// written back by the next commit so that it reads the same again: every note, and
// every position below fuzz::EXACT_POSITIONS exactly.

#include "fuzz/fuzz_support.h"
#include "journal/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ormel;
    const Journal journal(fuzz::folder() / "clip.mp4");
    fuzz::write_bytes(journal.path(), data, size);
    std::vector<Note> notes;
    try {
        notes = journal.read();
    } catch (const ContentError&) {
        return 0;
    }
    fuzz::check_ordered(notes);
    const std::string bytes = journal_bytes("clip.mp4", notes);
    fuzz::write_bytes(journal.path(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                      bytes.size());
    std::vector<Note> again;
    try {
        again = journal.read();
    } catch (const ContentError&) {
        fuzz::broken("the journal as written does not read back");
    }
    if (again.size() != notes.size()) {
        fuzz::broken("the journal as written lost or gained notes");
    }
    const bool exact = notes.empty() || notes.back().seconds < fuzz::EXACT_POSITIONS;
    if (exact && again != notes) {
        fuzz::broken("the journal as written does not read back the same");
    }
    return 0;
}
