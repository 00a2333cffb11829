// Where the tests (and benchmarks) put temporary files: below $TMPDIR, or
// /tmp when it is unset or empty, always under a name mkdtemp or mkstemp
// made unique, so that two test runs on one machine never meet. The check
// tests/scripts/test_no_fixed_temporary_paths.sh keeps fixed paths out.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace wox_test {

// The directory temporary files go below.
inline std::string temporary_root() {
    const char* root = std::getenv("TMPDIR");
    return root && *root ? root : "/tmp";
}

// A new directory <root>/<stem>XXXXXX, or "" when it cannot be made. The
// caller removes it.
inline std::string make_temporary_directory(const std::string& stem) {
    std::string pattern = temporary_root() + "/" + stem + "XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

// A file below the root, open for writing and reading back, with no name
// left behind (std::tmpfile's, but under $TMPDIR); nullptr on failure.
inline std::FILE* anonymous_file() {
    std::string pattern = temporary_root() + "/wox_file_XXXXXX";
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0) return nullptr;
    unlink(pattern.c_str());
    std::FILE* file = fdopen(descriptor, "w+");
    if (!file) close(descriptor);
    return file;
}

}  // namespace wox_test
