#include "ContainerFileParser.h"

// By path: this file is also compiled into targets that do not see the platform folder.
#include "system/XmlInput.h"

#include <new>
#include <tinyxml.h>

const char* const CONTAINER_TAG = "container";
const char* const VERSION_ATTR = "vumos:packageVersion";

namespace {

// kUnderstoodVersion is what an unreadable descriptor counts as.
const int kUnderstoodVersion = 1;

} // namespace

ContainerFileParser::ContainerFileParser(const boost::filesystem::path& file) : fFile(file) {}

int ContainerFileParser::GetVersionNumber() const {
    // A descriptor within the limit may still be too big for the host's memory; it counts as
    // unreadable like any other, rather than letting the allocation failure escape.
    try {
        return ReadVersion();
    } catch (const std::bad_alloc&) {
        return kUnderstoodVersion;
    }
}

int ContainerFileParser::ReadVersion() const {
    // The descriptor comes from the document, so it may be anything; text that is not UTF-8 is
    // still read (byte by byte), so that its version counts as it would in a tolerant reader.
    TiXmlDocument document;
    if (!orvex::sys::loadXmlFile(document, fFile.string(), {kMaxFileSize}))
        return kUnderstoodVersion;

    // Comments and the XML declaration are top-level nodes too; FirstChild skips every node
    // whose name differs, so they do not hide the root.
    TiXmlNode* root = document.FirstChild(CONTAINER_TAG);
    TiXmlElement* element = root ? root->ToElement() : nullptr;
    if (!element)
        return kUnderstoodVersion;

    // QueryIntAttribute takes the decimal number at the start of the value ("3abc" is 3).
    int version = kUnderstoodVersion;
    if (element->QueryIntAttribute(VERSION_ATTR, &version) != TIXML_SUCCESS)
        return kUnderstoodVersion;
    return version;
}
