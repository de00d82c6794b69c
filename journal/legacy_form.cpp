// The legacy journal file (the video's stem, ".log"), only ever read: one JSON object
// with "version" 1, "media" and "notes", an array of objects with "seconds" and "text".

#include "journal/forms.h"
#include "journal/text.h"
#include "platform/files.h"

#include <cmath>
#include <rapidjson/document.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>

namespace ormel {

namespace {

// The last member of that name, as a JSON reader that keeps the last duplicate would.
const rapidjson::Value* member(const rapidjson::Value& object, std::string_view name) {
    const rapidjson::Value* found = nullptr;
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
        if (std::string_view(it->name.GetString(), it->name.GetStringLength()) == name) {
            found = &it->value;
        }
    }
    return found;
}

std::string string_of(const rapidjson::Value& value) {
    return std::string(value.GetString(), value.GetStringLength());
}

// Builds a document from RapidJSON's events, with the numbers read by parse_decimal
// (correctly rounded) from their text: RapidJSON 1.1's own conversion reads "0e93" as
// 6e290, through undefined behaviour in its DiyFp.
class LegacyEvents {
public:
    explicit LegacyEvents(rapidjson::Document& document) : document_(document) {}
    bool too_big() const { return too_big_; }

    bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
        const std::string_view number(text, length);
        const std::optional<double> value = parse_decimal(number);
        if (!value) {
            return false; // RapidJSON hands on "NaN.5e0" as one number: this is no JSON
        }
        if (std::isinf(*value) && number.find('I') == std::string_view::npos) {
            too_big_ = true;
            return false;
        }
        return document_.Double(*value);
    }
    bool Null() { return document_.Null(); }
    bool Bool(bool b) { return document_.Bool(b); }
    bool Int(int i) { return document_.Int(i); }
    bool Uint(unsigned i) { return document_.Uint(i); }
    bool Int64(std::int64_t i) { return document_.Int64(i); }
    bool Uint64(std::uint64_t i) { return document_.Uint64(i); }
    bool Double(double d) { return document_.Double(d); }
    bool String(const char* text, rapidjson::SizeType length, bool copy) {
        return document_.String(text, length, copy);
    }
    bool StartObject() { return document_.StartObject(); }
    bool Key(const char* text, rapidjson::SizeType length, bool copy) {
        return document_.Key(text, length, copy);
    }
    bool EndObject(rapidjson::SizeType members) { return document_.EndObject(members); }
    bool StartArray() { return document_.StartArray(); }
    bool EndArray(rapidjson::SizeType elements) { return document_.EndArray(elements); }

private:
    rapidjson::Document& document_;
    bool too_big_ = false;
};

} // namespace

std::vector<Note> Journal::read_legacy() const {
    const std::filesystem::path legacy = beside_media(media_, ".log");
    std::string text;
    try {
        text = decode(platform::read_file(legacy), legacy);
    } catch (const platform::SystemError& error) {
        if (error.failure() == platform::Failure::not_found) {
            return {};
        }
        throw translate(error);
    } catch (const ContentError&) {
        return {}; // not UTF-8: not a journal
    }

    const auto fail = [](const std::string& reason) {
        return ContentError("Ancien journal illisible ou incompatible (" + reason + ").");
    };
    rapidjson::Document document;
    bool parsed = false;
    bool too_big = false;
    const auto parse = [&](rapidjson::Document& target) {
        rapidjson::MemoryStream bytes(text.data(), text.size());
        rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(bytes);
        LegacyEvents events(target);
        rapidjson::Reader reader;
        // Iterative: deeply nested brackets in a file must not exhaust the stack.
        const rapidjson::ParseResult result =
            reader.Parse<rapidjson::kParseNanAndInfFlag | rapidjson::kParseNumbersAsStringsFlag |
                         rapidjson::kParseIterativeFlag>(input, events);
        parsed = !result.IsError();
        // RapidJSON refuses exponents beyond a double's range itself.
        too_big = events.too_big() || result.Code() == rapidjson::kParseErrorNumberTooBig;
        return parsed;
    };
    document.Populate(parse);
    if (too_big) {
        throw fail("nombre trop grand pour un double");
    }
    if (!parsed) {
        return {};
    }
    if (!document.IsObject()) {
        return {};
    }
    const rapidjson::Value* version = member(document, "version");
    const rapidjson::Value* notes = member(document, "notes");
    if (version == nullptr || !version->IsNumber() || version->GetDouble() != 1.0 ||
        notes == nullptr) {
        return {};
    }

    try {
        const rapidjson::Value* media = member(document, "media");
        if (media == nullptr) {
            throw ContentError("« media » manquant");
        }
        if (!media->IsString()) {
            throw ContentError("« media » n’est pas un texte");
        }
        check_media(string_of(*media));

        if (!notes->IsArray()) {
            throw ContentError("« notes » n’est pas une liste d’objets");
        }
        struct Entry {
            const rapidjson::Value* seconds;
            const rapidjson::Value* text;
        };
        std::vector<Entry> entries;
        for (const rapidjson::Value& item : notes->GetArray()) {
            if (!item.IsObject()) {
                throw ContentError("« notes » n’est pas une liste d’objets");
            }
            const Entry entry{member(item, "seconds"), member(item, "text")};
            if (entry.seconds == nullptr) {
                throw ContentError("note sans « seconds »");
            }
            if (entry.text == nullptr) {
                throw ContentError("note sans « text »");
            }
            entries.push_back(entry);
        }
        // The ordering's tests, note by note, the text first.
        std::vector<Note> found;
        for (const Entry& entry : entries) {
            if (!entry.text->IsString()) {
                throw ContentError("champ texte invalide");
            }
            if (!entry.seconds->IsNumber() || !std::isfinite(entry.seconds->GetDouble()) ||
                entry.seconds->GetDouble() < 0) {
                throw ContentError("position invalide");
            }
            // A CR would be written as a line end and the journal would not read back.
            found.push_back(
                Note{entry.seconds->GetDouble(), lf_line_ends(string_of(*entry.text)), 0, {}});
        }
        return order_notes(std::move(found));
    } catch (const ContentError& error) {
        throw fail(error.what());
    }
}

} // namespace ormel
