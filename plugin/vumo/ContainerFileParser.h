#ifndef ORVEX_VUMO_CONTAINERFILEPARSER_H
#define ORVEX_VUMO_CONTAINERFILEPARSER_H

#include <boost/filesystem/path.hpp>
#include <cstddef>

// CONTAINER_TAG is the literal name of the descriptor's root element; no namespace
// processing takes place, so "x:container" is a different element.
extern const char* const CONTAINER_TAG;

// VERSION_ATTR is the literal name of the root's package-version attribute, prefix included.
extern const char* const VERSION_ATTR;

// ContainerFileParser reads the package version from a container descriptor
// ("META-INF/container.xml") that has been extracted to disk.
class ContainerFileParser {
public:
    // ContainerFileParser stores a copy of the descriptor's path; it touches nothing on disk.
    explicit ContainerFileParser(const boost::filesystem::path& file);

    // GetVersionNumber returns the integer at the start of the root "container" element's
    // "vumos:packageVersion" attribute. A descriptor that is missing, not well-formed, has
    // another root or lacks a numeric attribute yields 1, the version this plug-in reads, so
    // an unreadable descriptor never causes a refusal by itself. A descriptor that is not
    // well-formed UTF-8 is read byte by byte, so its version still counts. A descriptor over
    // kMaxFileSize, or nesting elements deeper than a few hundred levels, counts as not
    // well-formed and is not read. It never throws.
    int GetVersionNumber() const;

    // kMaxFileSize is the largest descriptor read: a real one is a few hundred bytes, and the
    // host asks about every file its open dialog shows.
    static const std::size_t kMaxFileSize = 1024 * 1024;

private:
    int ReadVersion() const;

    boost::filesystem::path fFile;
};

#endif
