// PkgToolStdio.cpp: standard input and output through nameless temporary files.
#include "PkgToolStdio.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>
#include <vector>

namespace pkgtool {

namespace {

const std::size_t kCopyBlock = 1 << 20;

std::string temporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && folder[0] == '/' ? folder : "/tmp";
}

// writeAll writes `n` bytes to `fd`, however many calls it takes; false with errno on failure.
bool writeAll(int fd, const char* bytes, std::size_t n) {
    while (n > 0) {
        const ssize_t put = ::write(fd, bytes, n);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        bytes += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

// copyAll copies `in` to its end into `out`; names `inName` or `outName` in a failure.
void copyAll(int in, int out, const std::string& inName, const std::string& outName) {
    std::vector<char> buffer(kCopyBlock);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw Failure{inName, std::strerror(errno)};
        if (got == 0)
            return;
        if (!writeAll(out, buffer.data(), static_cast<std::size_t>(got)))
            throw Failure{outName, std::strerror(errno)};
    }
}

} // namespace

orvex::sys::UniqueFd privateTemporaryFile() {
    const std::string folder = temporaryFolder();
    orvex::sys::UniqueFd file(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (file.get() >= 0)
        return file;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != ENOENT)
        throw Failure{folder, std::string("cannot make a temporary file: ") + std::strerror(errno)};
    // A file system without O_TMPFILE: a file of a fresh name, gone from the folder at once.
    std::string name = folder + "/pkgtool-XXXXXX";
    file.reset(::mkostemp(&name[0], O_CLOEXEC));
    if (file.get() < 0)
        throw Failure{folder, std::string("cannot make a temporary file: ") + std::strerror(errno)};
    ::unlink(name.c_str());
    return file;
}

orvex::sys::UniqueFd spoolStandardInput() {
    // A package typed in is a mistake (a forgotten "< file"), not something to wait for.
    if (::isatty(STDIN_FILENO) == 1)
        throw Failure{kStandardInputName, "a terminal holds no package; redirect one with <"};
    orvex::sys::UniqueFd file = privateTemporaryFile();
    copyAll(STDIN_FILENO, file.get(), kStandardInputName, "temporary file");
    if (::lseek(file.get(), 0, SEEK_SET) != 0)
        throw Failure{kStandardInputName, std::strerror(errno)};
    return file;
}

void refuseTerminalOutput() {
    if (::isatty(STDOUT_FILENO) == 1)
        throw Failure{kStandardOutputName,
                      "a package is not written to a terminal; redirect it with > or |"};
}

void refuseStandardStream(const std::string& operand, const std::string& verb) {
    if (operand == kStandardStream)
        throw UsageError{verb + " changes a package file; - (standard input or output) is for "
                                "list, info, cat, test, extract, comment PKG and create"};
}

void copyToStandardOutput(int fd) {
    std::cout.flush();
    if (::lseek(fd, 0, SEEK_SET) != 0)
        throw Failure{kStandardOutputName, std::strerror(errno)};
    copyAll(fd, STDOUT_FILENO, "temporary file", kStandardOutputName);
}

} // namespace pkgtool
