// HostileSupport.h: what the hostile suites share: a folder per run under the build folder,
// markup nested to any depth, and the whole-file reads and writes.
#pragma once

#include "../common/TestFiles.h"

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <system_error>

namespace hostile {

using testfiles::readFile;
using testfiles::writeFile;

// Scratch is a fresh folder "PREFIX.XXXXXX" under the build folder's "hostile-scratch" (which
// a run keeps reachable even when it gets a private /tmp), with the given subfolders; it is
// removed with everything in it when the scratch goes.
class Scratch {
public:
    Scratch(const std::string& prefix, std::initializer_list<const char*> subfolders) {
        const std::string base = std::string(ORVEX_BUILD_DIR) + "/hostile-scratch";
        std::filesystem::create_directories(base);
        std::string name = base + "/" + prefix + ".XXXXXX";
        if (!mkdtemp(name.data()))
            throw std::runtime_error("mkdtemp failed");
        fDir = name;
        for (const char* sub : subfolders)
            std::filesystem::create_directories(fDir + "/" + sub);
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(fDir, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // write stores `bytes` as `name` inside the scratch folder and returns its path.
    std::string write(const std::string& name, const std::string& bytes) const {
        writeFile(path(name), bytes);
        return path(name);
    }
    // path returns `name` inside the scratch folder.
    std::string path(const std::string& name) const { return fDir + "/" + name; }

private:
    std::string fDir;
};

// nested returns `levels` copies of `open` followed by as many of `close`: elements nested
// that deep.
inline std::string nested(const std::string& open, const std::string& close, std::size_t levels) {
    std::string text;
    text.reserve(levels * (open.size() + close.size()));
    for (std::size_t i = 0; i < levels; ++i)
        text += open;
    for (std::size_t i = 0; i < levels; ++i)
        text += close;
    return text;
}

} // namespace hostile
