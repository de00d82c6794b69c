// The journal tests' files and folders, made the Windows way: the temporary folder's
// name has accents, so that every path of those tests goes through UTF-16.

#include "tests/support/test_support.h"

#include "tests/windows/windows_support.h"

namespace ormel::test {

TempDir::TempDir() : path_(wintest::new_temp_folder()) {}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
    return wintest::read_bytes(path);
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    wintest::write_bytes(path, bytes);
}

std::filesystem::path binary_dir() {
    return ORMEL_BINARY_DIR;
}

} // namespace ormel::test
