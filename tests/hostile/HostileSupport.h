// HostileSupport.h: what the hostile suites share: a folder per run under the build folder,
// markup nested to any depth, entities declared to expand without end, and the whole-file reads
// and writes.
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

// Scratch is the shared sandbox, "PREFIX.XXXXXX" under the build folder's "hostile-scratch"
// (which a run keeps reachable even when it gets a private /tmp), with the given subfolders.
class Scratch : public testfiles::Sandbox {
public:
    Scratch(const std::string& prefix, std::initializer_list<const char*> subfolders)
        : testfiles::Sandbox(prefix, std::string(ORVEX_BUILD_DIR) + "/hostile-scratch") {
        for (const char* sub : subfolders)
            std::filesystem::create_directories(path(sub));
    }

    // write stores `bytes` as `name` inside the scratch folder and returns its path.
    std::string write(const std::string& name, const std::string& bytes) const {
        writeFile(path(name), bytes);
        return path(name);
    }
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

// entityChain returns artwork whose internal subset declares `count` entities, each naming
// the one before, and whose root refers to the last.
inline std::string entityChain(std::size_t count) {
    std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [\n<!ENTITY e0 \"<rect/>\">\n";
    for (std::size_t i = 1; i < count; ++i)
        text += "<!ENTITY e" + std::to_string(i) + " \"&e" + std::to_string(i - 1) + ";\">\n";
    return text + "]>\n<svg xmlns=\"http://www.w3.org/2000/svg\">&e" + std::to_string(count - 1) +
           ";</svg>\n";
}

// billionLaughs returns artwork whose internal subset declares "<rect/>" and `levels` entities
// of ten references each to the one before, padded by a comment of 200 KB (which raises the
// expansion expat allows, and compresses to nothing); its root refers to the last: 10^levels
// elements.
inline std::string billionLaughs(std::size_t levels) {
    std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [\n<!ENTITY a0 \"<rect/>\">\n";
    for (std::size_t i = 1; i <= levels; ++i) {
        text += "<!ENTITY a" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k)
            text += "&a" + std::to_string(i - 1) + ";";
        text += "\">\n";
    }
    return text + "]>\n<!--" + std::string(200000, ' ') +
           "-->\n<svg xmlns=\"http://www.w3.org/2000/svg\">&a" + std::to_string(levels) +
           ";</svg>\n";
}

} // namespace hostile
