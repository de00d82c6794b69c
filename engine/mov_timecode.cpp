#include "engine/mov_timecode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>

namespace ormel {

namespace {

// Reads `count` bytes at `offset`, or nothing when they are not all there.
using Reader = std::function<std::optional<std::string>(std::uint64_t offset, std::size_t count)>;

// Far more boxes than any real file has in one container; a damaged file of
// countless empty boxes is given up on.
constexpr int MAX_BOXES = 10000;

std::uint32_t be32(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

std::uint64_t be64(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint64_t>(be32(bytes, at)) << 32 | be32(bytes, at + 4);
}

// A box: its type and where its contents lie.
struct Box {
    std::string type;
    std::uint64_t body = 0; // first byte after the header
    std::uint64_t end = 0;  // one past the last byte
};

// The boxes of [begin, end) in order, each passed to `visit` until it returns
// true (found). False when a header does not fit its container.
bool each_box(const Reader& read, std::uint64_t begin, std::uint64_t end,
              const std::function<bool(const Box&)>& visit) {
    std::uint64_t at = begin;
    for (int count = 0; count < MAX_BOXES && end - at >= 8; ++count) {
        const std::optional<std::string> header = read(at, 8);
        if (!header) {
            return false;
        }
        std::uint64_t size = be32(*header, 0);
        std::uint64_t body = at + 8;
        if (size == 1) { // a 64-bit size follows the type
            const std::optional<std::string> large = read(at + 8, 8);
            if (!large) {
                return false;
            }
            size = be64(*large, 0);
            body = at + 16;
        } else if (size == 0) { // to the end of the container
            size = end - at;
        }
        if (size < body - at || size > end - at) {
            return false;
        }
        const Box box{header->substr(4, 4), body, at + size};
        if (visit(box)) {
            return true;
        }
        at = box.end;
    }
    return false;
}

std::optional<Box> child(const Reader& read, const Box& parent, std::string_view type) {
    std::optional<Box> found;
    each_box(read, parent.body, parent.end, [&](const Box& box) {
        if (box.type == type) {
            found = box;
            return true;
        }
        return false;
    });
    return found;
}

// `count` bytes of a box's contents from `offset`, within the box only.
std::optional<std::string> contents(const Reader& read, const Box& box, std::uint64_t offset,
                                    std::size_t count) {
    if (box.end - box.body < offset || box.end - box.body - offset < count) {
        return std::nullopt;
    }
    return read(box.body + offset, count);
}

// A 'tmcd' track's start: its sample description and its first sample.
std::optional<MovTimecode> track_timecode(const Reader& read, const Box& trak) {
    const std::optional<Box> mdia = child(read, trak, "mdia");
    if (!mdia) {
        return std::nullopt;
    }
    const std::optional<Box> hdlr = child(read, *mdia, "hdlr");
    // Version and flags, pre-defined, then the handler type.
    const std::optional<std::string> handler =
        hdlr ? contents(read, *hdlr, 8, 4) : std::optional<std::string>();
    if (!handler || *handler != "tmcd") {
        return std::nullopt;
    }
    std::optional<Box> stbl;
    if (const std::optional<Box> minf = child(read, *mdia, "minf")) {
        stbl = child(read, *minf, "stbl");
    }
    if (!stbl) {
        return std::nullopt;
    }

    // The first sample description: version and flags, the entry count, then the
    // entry's size and format, 6 reserved bytes, the data reference index, 4
    // reserved bytes, the flags, the time scale, the frame duration and the
    // number of frames.
    const std::optional<Box> stsd = child(read, *stbl, "stsd");
    const std::optional<std::string> entry =
        stsd ? contents(read, *stsd, 0, 8 + 34) : std::optional<std::string>();
    if (!entry || be32(*entry, 4) == 0 || entry->substr(12, 4) != "tmcd" || be32(*entry, 8) < 34) {
        return std::nullopt;
    }
    const std::uint32_t flags = be32(*entry, 28);
    const std::uint32_t time_scale = be32(*entry, 32);
    const std::uint32_t frame_duration = be32(*entry, 36);
    std::uint32_t frames = static_cast<unsigned char>((*entry)[40]);
    if (frames == 0 && time_scale != 0 && frame_duration != 0) {
        frames = static_cast<std::uint32_t>(
            std::lround(static_cast<double>(time_scale) / frame_duration));
    }
    if (frames == 0) {
        return std::nullopt;
    }

    // The first sample lies at the start of the first chunk.
    std::optional<std::uint64_t> chunk;
    if (const std::optional<Box> stco = child(read, *stbl, "stco")) {
        if (const std::optional<std::string> table = contents(read, *stco, 0, 12);
            table && be32(*table, 4) > 0) {
            chunk = be32(*table, 8);
        }
    } else if (const std::optional<Box> co64 = child(read, *stbl, "co64")) {
        if (const std::optional<std::string> table = contents(read, *co64, 0, 16);
            table && be32(*table, 4) > 0) {
            chunk = be64(*table, 8);
        }
    }
    // Version and flags, the common sample size, the sample count, and the table
    // when the common size is 0.
    const std::optional<Box> stsz = child(read, *stbl, "stsz");
    const std::optional<std::string> sizes =
        stsz ? contents(read, *stsz, 0, 12) : std::optional<std::string>();
    if (!chunk || !sizes || be32(*sizes, 8) == 0) {
        return std::nullopt;
    }
    std::uint32_t first_size = be32(*sizes, 4);
    if (first_size == 0) {
        const std::optional<std::string> table = contents(read, *stsz, 12, 4);
        if (!table) {
            return std::nullopt;
        }
        first_size = be32(*table, 0);
    }
    if (first_size < 4) {
        return std::nullopt;
    }
    const std::optional<std::string> sample = read(*chunk, 4);
    if (!sample) {
        return std::nullopt;
    }
    return MovTimecode{be32(*sample, 0), frames, (flags & 1U) != 0};
}

std::optional<MovTimecode> start_timecode(const Reader& read, std::uint64_t size) {
    // ISO BMFF begins with one of these boxes; anything else is another format.
    const std::optional<std::string> first = read(0, 8);
    static const std::array<std::string_view, 6> openings{"ftyp", "moov", "mdat",
                                                          "free", "skip", "wide"};
    if (!first ||
        std::find(openings.begin(), openings.end(), first->substr(4, 4)) == openings.end()) {
        return std::nullopt;
    }
    std::optional<MovTimecode> found;
    each_box(read, 0, size, [&](const Box& moov) {
        if (moov.type != "moov") {
            return false;
        }
        each_box(read, moov.body, moov.end, [&](const Box& trak) {
            if (trak.type == "trak") {
                found = track_timecode(read, trak);
            }
            return found.has_value();
        });
        return true; // one movie box only
    });
    return found;
}

} // namespace

std::optional<MovTimecode> mov_start_timecode_of(std::string_view bytes) {
    const Reader read = [bytes](std::uint64_t offset,
                                std::size_t count) -> std::optional<std::string> {
        if (offset > bytes.size() || bytes.size() - offset < count) {
            return std::nullopt;
        }
        return std::string(bytes.substr(offset, count));
    };
    return start_timecode(read, bytes.size());
}

std::optional<MovTimecode> mov_start_timecode(const std::filesystem::path& file) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) {
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    const Reader read = [&in, size](std::uint64_t offset,
                                    std::size_t count) -> std::optional<std::string> {
        if (offset > size || size - offset < count) {
            return std::nullopt;
        }
        std::string bytes(count, '\0');
        in.clear();
        in.seekg(static_cast<std::streamoff>(offset));
        if (!in.read(bytes.data(), static_cast<std::streamsize>(count))) {
            return std::nullopt;
        }
        return bytes;
    };
    return start_timecode(read, size);
}

} // namespace ormel
