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

    // Reading is what one reading of the descriptor came to.
    enum Reading {
        kVersionRead,   // the root's attribute was read; its number is the version
        kNoVersion,     // missing, not well-formed, another root, no numeric attribute
        kNotReadSafely, // over kMaxFileSize, nested deeper than the XML guard allows, or too big
                        // for the host's memory: not parsed, so its version is unknown
    };

    // ReadVersion reads the descriptor once and sets `version` to the integer at the start of
    // the root "container" element's "vumos:packageVersion" attribute, or to 1, the version
    // this plug-in reads, unless the result is kVersionRead. A descriptor that is not
    // well-formed UTF-8 is read byte by byte, so its version still counts. It never throws.
    Reading ReadVersion(int& version) const;

    // GetVersionNumber returns the version ReadVersion sets: a descriptor that cannot be read,
    // safely or at all, yields 1, so that it never causes a refusal by itself. Callers that
    // must not promise what such a descriptor holds ask ReadVersion. It never throws.
    int GetVersionNumber() const;

    // kMaxFileSize is the largest descriptor read: a real one is a few hundred bytes, and the
    // host asks about every file its open dialog shows.
    static const std::size_t kMaxFileSize = 1024 * 1024;

private:
    Reading Read(int& version) const;

    boost::filesystem::path fFile;
};

#endif
