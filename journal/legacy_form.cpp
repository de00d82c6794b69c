// The legacy journal file (the video's stem, ".log"), only ever read: one JSON object
// with "version" 1, "media" and "notes", an array of objects with "seconds" and "text".

#include "journal/forms.h"
#include "journal/text.h"
#include "platform/text.h"

#include <cmath>
#include <rapidjson/document.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>

namespace ormel {

namespace {

using platform::is_digit;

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

    bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
        const std::optional<double> value = parse_decimal(std::string_view(text, length));
        // RapidJSON hands on "NaN.5e0" as one number: this is no JSON.
        return value && document_.Double(*value);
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
};

bool is_hex_digit(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The UTF-16 code unit of the escape "\uXXXX" at `at`, or absent.
std::optional<unsigned> escaped_unit(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') {
        return std::nullopt;
    }
    unsigned unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        if (!is_hex_digit(text[i])) {
            return std::nullopt;
        }
        unit = unit * 16 + static_cast<unsigned>(is_digit(text[i]) ? text[i] - '0'
                                                                   : (text[i] | 0x20) - 'a' + 10);
    }
    return unit;
}

// A legacy file made ready for RapidJSON, which refuses two things that the program
// that wrote these files did not: a number beyond a double's range (even 0e400, which
// is 0) anywhere in the file, and an escaped half of a UTF-16 surrogate pair without
// its other half. Numbers that overflow become infinities, zeros lose their exponent;
// a lone surrogate becomes U+FFFD and is remembered, so that a journal holding one is
// refused instead of read with a character it never had.
struct PreparedJson {
    std::string json;
    std::size_t lone_surrogate_at = std::string::npos; // in the text given
};

PreparedJson prepare_legacy_json(std::string_view text) {
    PreparedJson prepared;
    std::string& out = prepared.json;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '"') {
            out.push_back(c);
            for (++i; i < text.size() && text[i] != '"';) {
                if (text[i] != '\\') {
                    out.push_back(text[i++]);
                    continue;
                }
                const std::optional<unsigned> unit = escaped_unit(text, i);
                if (!unit || *unit < 0xD800 || *unit > 0xDFFF) {
                    // Any other escape, copied whole so that "\\" is not read twice.
                    const std::size_t length = unit ? 6 : std::min<std::size_t>(2, text.size() - i);
                    out.append(text.substr(i, length));
                    i += length;
                    continue;
                }
                const std::optional<unsigned> next = escaped_unit(text, i + 6);
                if (*unit <= 0xDBFF && next && *next >= 0xDC00 && *next <= 0xDFFF) {
                    out.append(text.substr(i, 12));
                    i += 12;
                    continue;
                }
                if (prepared.lone_surrogate_at == std::string::npos) {
                    prepared.lone_surrogate_at = i;
                }
                out.append("\\ufffd");
                i += 6;
            }
            if (i < text.size()) {
                out.push_back(text[i++]);
            }
        } else if (c == '-' || is_digit(c)) {
            std::size_t end = i + 1;
            while (end < text.size() &&
                   (is_digit(text[end]) || text[end] == '.' || text[end] == 'e' ||
                    text[end] == 'E' || text[end] == '+' || text[end] == '-')) {
                ++end;
            }
            const std::string_view number = text.substr(i, end - i);
            std::string_view written = number;
            // Not a number: RapidJSON gives its own verdict on it.
            if (const std::optional<double> value = parse_decimal(number)) {
                if (std::isinf(*value)) {
                    written = *value < 0 ? "-Infinity" : "Infinity";
                } else if (*value == 0.0 && number.find_first_of("eE") != std::string_view::npos) {
                    written = std::signbit(*value) ? "-0" : "0";
                }
            }
            out.append(written);
            i = end;
        } else {
            out.push_back(c);
            ++i;
        }
    }
    return prepared;
}

bool is_json_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Whether the text opens as the legacy object does: "{", then "version" with the value 1,
// or "media" with this video's name. Such a file is a journal of this video even when
// the rest is damaged; a file that opens otherwise is some other file of that name.
bool opens_as_legacy_journal(std::string_view text, const std::string& video) {
    std::size_t at = 0;
    const auto skip_space = [&] {
        while (at < text.size() && is_json_space(text[at])) {
            ++at;
        }
    };
    const auto take = [&](std::string_view word) {
        skip_space();
        if (text.substr(at, word.size()) != word) {
            return false;
        }
        at += word.size();
        return true;
    };
    if (!take("{")) {
        return false;
    }
    if (take("\"version\"")) {
        if (!take(":")) {
            return false;
        }
        skip_space();
        const std::size_t end = text.find_first_of(" \t\r\n,}", at);
        const std::optional<double> version =
            parse_decimal(text.substr(at, end == std::string_view::npos ? end : end - at));
        return version && *version == 1.0;
    }
    if (take("\"media\"") && take(":") && take("\"")) {
        const std::size_t end = text.find('"', at);
        return end != std::string_view::npos && folded(text.substr(at, end - at)) == folded(video);
    }
    return false;
}

// What is wrong at the place where RapidJSON stopped, in French.
std::string parse_fault(rapidjson::ParseErrorCode code, std::size_t at, std::size_t size) {
    if (at >= size) {
        return "le fichier s’arrête avant la fin de l’objet : il est incomplet";
    }
    std::string what;
    switch (code) {
    case rapidjson::kParseErrorDocumentRootNotSingular:
        what = "du texte suit la fin de l’objet";
        break;
    case rapidjson::kParseErrorObjectMissName:
    case rapidjson::kParseErrorValueInvalid:
        what = "valeur manquante ou invalide, par exemple une virgule de trop ou un « - » seul";
        break;
    case rapidjson::kParseErrorObjectMissColon:
        what = "« : » manquant";
        break;
    case rapidjson::kParseErrorObjectMissCommaOrCurlyBracket:
        what = "« , » ou « } » manquant";
        break;
    case rapidjson::kParseErrorArrayMissCommaOrSquareBracket:
        what = "« , » ou « ] » manquant";
        break;
    case rapidjson::kParseErrorNumberMissFraction:
    case rapidjson::kParseErrorNumberMissExponent:
    case rapidjson::kParseErrorNumberTooBig:
    case rapidjson::kParseErrorTermination:
        what = "nombre illisible";
        break;
    default:
        what = "JSON invalide";
        break;
    }
    return "le fichier est abîmé à la position " + std::to_string(at) + " : " + what;
}

} // namespace

std::vector<Note> Journal::read_legacy() const {
    const std::filesystem::path legacy = beside(media_, readable_name(), ".log");
    const std::optional<std::string> file = read_if_present(legacy);
    if (!file) {
        return {};
    }
    // Saved as UTF-16 by an editor: read as what it says.
    std::string bytes = std::move(*file);
    bool exact = true;
    if (std::optional<Utf16Text> wide = from_utf16(bytes)) {
        bytes = std::move(wide->text);
        exact = wide->exact;
    }
    // A file that is not UTF-8, or that escapes half a surrogate pair, is read all the
    // same: if it is a journal, its notes must not be taken for none.
    const std::size_t bad_byte = invalid_utf8_at(bytes);
    const std::size_t bom = bytes.starts_with(BOM) ? BOM.size() : 0;
    const PreparedJson prepared = prepare_legacy_json(std::string_view(bytes).substr(bom));
    const std::string& text = prepared.json;

    const auto fail = [](const std::string& reason) {
        return ContentError("Ancien journal illisible ou incompatible (" + reason + ").");
    };
    rapidjson::Document document;
    bool parsed = false;
    rapidjson::ParseResult fault;
    const auto parse = [&](rapidjson::Document& target) {
        rapidjson::MemoryStream stream(text.data(), text.size());
        rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(stream);
        LegacyEvents events(target);
        rapidjson::Reader reader;
        // Iterative: deeply nested brackets in a file must not exhaust the stack.
        const rapidjson::ParseResult result =
            reader.Parse<rapidjson::kParseNanAndInfFlag | rapidjson::kParseNumbersAsStringsFlag |
                         rapidjson::kParseIterativeFlag>(input, events);
        parsed = !result.IsError();
        fault = result;
        return parsed;
    };
    document.Populate(parse);
    const bool recognised = opens_as_legacy_journal(text, name_);
    if (!parsed) {
        if (recognised) {
            throw fail(parse_fault(fault.Code(), fault.Offset(), text.size()));
        }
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
    if (!exact) {
        throw fail("le fichier n’est pas un texte UTF-16 valide : une moitié de paire de "
                   "substitution sans l’autre, ou un octet seul à la fin");
    }
    if (bad_byte != std::string::npos) {
        throw fail("le fichier n’est pas un texte UTF-8 valide, " + byte_at(bytes, bad_byte));
    }
    if (prepared.lone_surrogate_at != std::string::npos) {
        const std::size_t at = bom + prepared.lone_surrogate_at;
        throw fail("« " + bytes.substr(at, 6) + " » à la position " + std::to_string(at) +
                   " est une moitié de paire UTF-16 sans l’autre, pas un caractère");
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
