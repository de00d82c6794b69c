#include "platform/long_path.h"

#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace ormel::platform {

namespace {

bool is_separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

bool is_letter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// The segments of `rest`, separators dropped, "." and ".." resolved.
std::vector<std::wstring_view> resolved_segments(std::wstring_view rest) {
    std::vector<std::wstring_view> segments;
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = start;
        while (end < rest.size() && !is_separator(rest[end])) {
            ++end;
        }
        const std::wstring_view segment = rest.substr(start, end - start);
        if (segment == L"..") {
            if (!segments.empty()) {
                segments.pop_back();
            }
        } else if (!segment.empty() && segment != L".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    return segments;
}

std::wstring joined(std::wstring root, std::wstring_view rest, bool keep_final_separator) {
    const std::vector<std::wstring_view> segments = resolved_segments(rest);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) {
            root += L'\\';
        }
        root += segments[i];
    }
    if (keep_final_separator && !segments.empty()) {
        root += L'\\';
    }
    return root;
}

} // namespace

std::wstring extended_length_path(std::wstring_view path) {
    if (path.size() < MAX_PATH_LENGTH) {
        return std::wstring(path);
    }
    const bool final_separator = is_separator(path.back());
    if (path.size() >= 3 && is_letter(path[0]) && path[1] == L':' && is_separator(path[2])) {
        return joined(std::wstring(L"\\\\?\\") + path[0] + L":\\", path.substr(3), final_separator);
    }
    if (path.size() >= 4 && is_separator(path[0]) && is_separator(path[1])) {
        if ((path[2] == L'?' || path[2] == L'.') && is_separator(path[3])) {
            return std::wstring(path); // already in a device or extended form
        }
        // \\server\share: both kept as the root, which ".." never leaves.
        std::size_t server_end = 2;
        while (server_end < path.size() && !is_separator(path[server_end])) {
            ++server_end;
        }
        std::size_t share_end = server_end + 1;
        while (share_end < path.size() && !is_separator(path[share_end])) {
            ++share_end;
        }
        if (server_end == 2 || server_end >= path.size() || share_end == server_end + 1) {
            return std::wstring(path); // no server or no share: not a network path
        }
        std::wstring root = L"\\\\?\\UNC\\";
        root.append(path.substr(2, server_end - 2));
        root += L'\\';
        root.append(path.substr(server_end + 1, share_end - server_end - 1));
        root += L'\\';
        const std::wstring_view rest =
            share_end < path.size() ? path.substr(share_end + 1) : std::wstring_view();
        return joined(std::move(root), rest, final_separator);
    }
    // "\??\…" is already the system's own form; relative, drive-relative ("C:a") and
    // rooted ("\a") paths are the caller's to make absolute.
    return std::wstring(path);
}

#ifdef _WIN32

std::wstring system_path(const std::filesystem::path& path) {
    const std::wstring& native = path.native();
    if (path.is_absolute()) {
        return extended_length_path(native);
    }
    // GetFullPathNameW takes paths of any length; its result is absolute.
    const DWORD needed = GetFullPathNameW(native.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return native; // the call that follows reports the error
    }
    std::wstring full(needed, L'\0');
    const DWORD written = GetFullPathNameW(native.c_str(), needed, full.data(), nullptr);
    if (written == 0 || written >= needed) {
        return native;
    }
    full.resize(written);
    return extended_length_path(full);
}

#endif

} // namespace ormel::platform
