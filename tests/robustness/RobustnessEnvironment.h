// RobustnessEnvironment.h: a private caches folder for the whole test process (the package
// library puts its staging files in its "TemporaryItems"), and a private folder per test.
#pragma once

#include "../common/TestFiles.h"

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

// Sandbox is a fresh folder of one test, removed with everything in it afterwards; the
// process's caches folder is made first, so no test can open a package before it is set.
class Sandbox : public testfiles::Sandbox {
public:
    Sandbox() : testfiles::Sandbox(prefix()) {}

private:
    static std::string prefix() {
        processCaches();
        return "orvex-robust";
    }
};

using testfiles::readFile;
using testfiles::writeFile;

} // namespace robust
