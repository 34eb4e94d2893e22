// PkgToolRead.cpp: the reading verbs of pkgtool (list, info, cat), built on the package
// library's public interfaces only.
#include "PkgTool.h"

#include <cstdint>
#include <cstdio>
#include <iostream>

namespace pkgtool {

namespace {

const std::ios_base::openmode kRead = std::ios_base::in | std::ios_base::binary;

// hex8 formats a CRC-32 as eight lower-case hexadecimal digits.
std::string hex8(std::uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
    return text;
}

// requireArgs throws UsageError unless there are exactly `count` operands.
void requireArgs(const Args& args, std::size_t count, const char* usage) {
    if (args.size() != count)
        throw UsageError{usage};
}

} // namespace

pkg::PkgPackagePtr openForReading(Context& ctx, const std::string& path) {
    ctx.subject = path;
    return pkg::PkgFactory::getInstance()->openPackage(path, kRead, nullptr, nullptr, nullptr);
}

int runList(Context& ctx, const Args& args) {
    requireArgs(args, 1, "pkgtool list PKG");
    pkg::PkgPackagePtr package = openForReading(ctx, args[0]);
    std::string out;
    for (pkg::PkgEntryIterator it(*package, pkg::SPRefType<pkg::PkgDirectory>()); it.isValid();
         ++it) {
        pkg::SPRefType<pkg::PkgEntry> entry = *it;
        if (entry->getEntryType() == pkg::PkgEntry_Directory) {
            out += "dir\t0\t0\t00000000\t";
        } else {
            pkg::SPRefType<pkg::PkgFile> file = entry->toFile();
            out += file->getCompressionMethod() == pkg::stored ? "stored\t" : "deflated\t";
            out += std::to_string(file->getSize64()) + "\t";
            out += std::to_string(file->getCompressedSize64()) + "\t";
            out += hex8(file->getCRC32()) + "\t";
        }
        out += entry->getName();
        out += "\n";
        if (out.size() >= 1 << 16) {
            std::cout << out;
            out.clear();
        }
    }
    std::cout << out;
    package->close();
    return 0;
}

int runInfo(Context& ctx, const Args& args) {
    requireArgs(args, 1, "pkgtool info PKG");
    pkg::PkgPackagePtr package = openForReading(ctx, args[0]);
    std::size_t entries = 0;
    for (pkg::PkgEntryIterator it(*package, pkg::SPRefType<pkg::PkgDirectory>()); it.isValid();
         ++it)
        ++entries;
    std::cout << "mimetype: " << package->getMIMEType() << "\n";
    std::cout << "conformance: " << static_cast<int>(package->checkConformance()) << "\n";
    std::cout << "entries: " << entries << "\n";
    std::cout << "comment: " << package->getProperty(pkg::kPropComment) << "\n";
    package->close();
    return 0;
}

int runCat(Context& ctx, const Args& args) {
    requireArgs(args, 2, "pkgtool cat PKG NAME");
    pkg::PkgPackagePtr package = openForReading(ctx, args[0]);
    ctx.subject = args[1];
    pkg::PkgStreamPtr stream;
    {
        pkg::SPRefType<pkg::PkgFile> file = package->getFile(args[1], true);
        stream = file->open(std::ios_base::in, false);
    }
    // A failure inside the stream must end the copy with its own error, not look like the end.
    stream->exceptions(std::ios_base::badbit);
    char buffer[16384];
    for (;;) {
        stream->read(buffer, sizeof buffer);
        const std::streamsize got = stream->gcount();
        if (got <= 0)
            break;
        std::cout.write(buffer, got);
    }
    stream->close();
    stream.reset();
    ctx.subject = args[0];
    package->close();
    return 0;
}

} // namespace pkgtool
