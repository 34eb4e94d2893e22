// RobustnessEnvironment.h: a private caches folder for the whole test process (the package
// library puts its staging files in its "TemporaryItems"), and a private folder per test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace robust {

namespace fs = std::filesystem;

// processCaches returns the caches folder this process uses, made on first use: the library's
// file system reads XDG_CACHE_HOME once, so it is set before the first package is opened.
inline const std::string& processCaches() {
    static std::string folder = [] {
        std::string name = (fs::temp_directory_path() / "orvex-robust-caches.XXXXXX").string();
        if (!mkdtemp(name.data()))
            std::abort();
        setenv("XDG_CACHE_HOME", name.c_str(), 1);
        return name;
    }();
    return folder;
}

// stagingFolder returns where the library's temporary files of this process go.
inline std::string stagingFolder() {
    return processCaches() + "/TemporaryItems";
}

// CachesEnvironment removes the process's caches folder at the end of the run.
class CachesEnvironment : public ::testing::Environment {
public:
    void SetUp() override { processCaches(); }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(processCaches(), ignored);
    }
};

// Sandbox is a fresh folder of one test, removed with everything in it afterwards.
class Sandbox {
public:
    Sandbox() {
        processCaches();
        std::string name = (fs::temp_directory_path() / "orvex-robust.XXXXXX").string();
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

    std::string path(const std::string& name) const { return (fDir / name).string(); }
    std::string dir() const { return fDir.string(); }

private:
    fs::path fDir;
};

// writeFile stores `bytes` as `path`.
inline void writeFile(const std::string& path, const std::string& bytes) {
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

} // namespace robust
