// package_test_support.h: fixture producers and small helpers shared by the tests of packages,
// entries, opening and pkgtool, over the shared sandbox and runner.
#pragma once

#include "TestFiles.h"
#include "ToolRun.h"

#include <pkglib/Package.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace pkgtest {

namespace fs = std::filesystem;

// kInOut opens a package for updating; kNewFile makes (or replaces) the file a copy is saved to.
const std::ios_base::openmode kInOut =
    std::ios_base::in | std::ios_base::out | std::ios_base::binary;
const std::ios_base::openmode kNewFile =
    std::ios_base::out | std::ios_base::trunc | std::ios_base::binary;

// kPkgTool is the pkgtool of this build.
inline const std::string kPkgTool = std::string(ORVEX_BUILD_DIR) + "/bin/pkgtool";

using testfiles::noiseOf;
using testfiles::readFile;
using testfiles::Sandbox;
using testfiles::writeFile;
using tooltest::quote;
using tooltest::run;
using tooltest::ToolResult;

// runPkgTool runs pkgtool in the sandbox's folder with `args` (already quoted for the shell).
inline ToolResult runPkgTool(const Sandbox& box, const std::string& args) {
    tooltest::RunSetup setup;
    setup.folder = box.dir().string();
    return tooltest::runShell(quote(kPkgTool) + " " + args, setup);
}

// runPython runs a Python script (given as text) inside the sandbox folder and expects it to
// succeed; it is how independent fixtures are made at test time.
inline void runPython(const Sandbox& box, const std::string& script) {
    const std::string file = box.path("fixture.py");
    writeFile(file, script);
    ASSERT_EQ(0, run("cd '" + box.dir().string() + "' && python3 '" + file + "'")) << script;
}

// pyZip writes the archive `name` into the sandbox with Python's zipfile; `body` is Python
// code that adds entries to the open ZipFile `z`.
inline std::string pyZip(const Sandbox& box, const std::string& name, const std::string& body,
                         const std::string& options = "") {
    runPython(box, "import zipfile\nz = zipfile.ZipFile('" + name + "', 'w'" + options + ")\n" +
                       body + "\nz.close()\n");
    return box.path(name);
}

// errorCode runs `step` and returns the code of the package exception it throws, or -1 when it
// throws none.
inline int errorCode(const std::function<void()>& step) {
    try {
        step();
    } catch (const pkg::PkgException& e) {
        return e.getErrorCode();
    }
    return -1;
}

// TestPolicies answers a fixed value for each key.
class TestPolicies : public pkg::IPkgPolicies {
public:
    explicit TestPolicies(unsigned long conformance = 0, unsigned long dataDescriptor = 0,
                          unsigned long crc = 0)
        : fConformance(conformance), fDataDescriptor(dataDescriptor), fCRC(crc) {}
    unsigned long getPolicy(Policies key) const override {
        switch (key) {
        case kConformancePolicy:
            return fConformance;
        case kDataDescriptorPolicy:
            return fDataDescriptor;
        case kCRCPolicy:
            return fCRC;
        }
        return 0;
    }

private:
    unsigned long fConformance, fDataDescriptor, fCRC;
};

// factory returns the package factory.
inline pkg::PkgFactory* factory() {
    return pkg::PkgFactory::getInstance();
}

// openRead opens the package `path` for reading.
inline pkg::PkgPackagePtr openRead(const std::string& path,
                                   const pkg::IPkgPolicies* policies = nullptr) {
    return factory()->openPackage(path, std::ios_base::in | std::ios_base::binary, nullptr,
                                  policies, nullptr);
}

// readAll returns everything a stream delivers, failing the test when the stream breaks.
inline std::string readAll(const pkg::PkgStreamPtr& stream) {
    std::string bytes;
    char buffer[4096];
    stream->exceptions(std::ios_base::badbit);
    for (;;) {
        stream->read(buffer, sizeof buffer);
        if (stream->gcount() <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(stream->gcount()));
    }
    return bytes;
}

// content returns the bytes of the file entry `name`.
inline std::string content(const pkg::PkgPackagePtr& package, const std::string& name) {
    pkg::PkgStreamPtr stream = package->getFile(name, true)->open(std::ios_base::in, false);
    std::string bytes = readAll(stream);
    stream->close();
    return bytes;
}

// names iterates below `dir` (every entry when the handle is empty) and returns the names.
inline std::vector<std::string> names(const pkg::PkgPackagePtr& package,
                                      const pkg::SPRefType<pkg::PkgDirectory>& dir) {
    std::vector<std::string> found;
    for (pkg::PkgEntryIterator it(*package, dir); it.isValid(); ++it)
        found.push_back((*it)->getName());
    return found;
}

} // namespace pkgtest
