// TestFiles.h: a private folder per test and whole-file reads and writes, shared by the test
// suites that work on real files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace testfiles {

namespace fs = std::filesystem;

// Sandbox is a fresh folder "PREFIX.XXXXXX" in the temporary folder, removed with everything in
// it when the sandbox goes.
class Sandbox {
public:
    explicit Sandbox(const std::string& prefix) {
        std::string name = (fs::temp_directory_path() / (prefix + ".XXXXXX")).string();
        if (!mkdtemp(name.data()))
            throw std::runtime_error("mkdtemp failed");
        fDir = name;
    }
    ~Sandbox() {
        std::error_code ignored;
        fs::remove_all(fDir, ignored);
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // path returns `name` inside the sandbox.
    std::string path(const std::string& name) const { return (fDir / name).string(); }
    // dir returns the sandbox folder.
    std::string dir() const { return fDir.string(); }

private:
    fs::path fDir;
};

// writeFile stores `bytes` as `path`, creating the parent folders.
inline void writeFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        ADD_FAILURE() << "cannot write " << path;
}

// readFile returns the bytes of `path` ("" when missing).
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

} // namespace testfiles
