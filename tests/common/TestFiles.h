// TestFiles.h: the one sandbox of the test suites (a private folder per test) and the whole-file
// reads and writes they share.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace testfiles {

namespace fs = std::filesystem;

// Sandbox is a fresh folder "PREFIX.XXXXXX" in `base` (the temporary folder when empty), removed
// with everything in it when the sandbox goes.
class Sandbox {
public:
    explicit Sandbox(const std::string& prefix = "orvex-test", const std::string& base = "") {
        const fs::path where = base.empty() ? fs::temp_directory_path() : fs::path(base);
        fs::create_directories(where);
        std::string name = (where / (prefix + ".XXXXXX")).string();
        if (!mkdtemp(name.data()))
            throw std::runtime_error("mkdtemp failed");
        fDir = name;
    }
    virtual ~Sandbox() {
        std::error_code ignored;
        fs::remove_all(fDir, ignored);
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // path returns `name` inside the sandbox.
    std::string path(const std::string& name) const { return (fDir / name).string(); }
    // dir returns the sandbox folder.
    const fs::path& dir() const { return fDir; }

private:
    fs::path fDir;
};

// writeFile stores `bytes` as `path`, replacing it and creating the parent folders; a failure
// fails the test.
inline void writeFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush())
        ADD_FAILURE() << "cannot write " << path;
}

// readFile returns the bytes of `path` ("" when it cannot be read).
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// noiseOf returns `size` bytes that do not compress, the same for the same `seed`.
inline std::string noiseOf(std::size_t size, std::uint32_t seed) {
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    return bytes;
}

// modeOf returns the permission bits of `path` (with set-id and sticky bits), or -1 when it
// cannot be examined; links are not followed.
inline int modeOf(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

} // namespace testfiles
