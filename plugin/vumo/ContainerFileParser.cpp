#include "ContainerFileParser.h"

#include "support/XmlInput.h"

#include <new>
#include <string>
#include <tinyxml.h>

const char* const CONTAINER_TAG = "container";
const char* const VERSION_ATTR = "vumos:packageVersion";

namespace {

// kUnderstoodVersion is what an unreadable descriptor counts as.
const int kUnderstoodVersion = 1;

} // namespace

ContainerFileParser::ContainerFileParser(const boost::filesystem::path& file) : fFile(file) {}

ContainerFileParser::Reading ContainerFileParser::ReadVersion(int& version) const {
    version = kUnderstoodVersion;
    // A descriptor within the limit may still be too big for the host's memory; it is not
    // read, rather than letting the allocation failure escape.
    try {
        const Reading reading = Read(version);
        if (reading != kVersionRead)
            version = kUnderstoodVersion;
        return reading;
    } catch (const std::bad_alloc&) {
        version = kUnderstoodVersion;
        return kNotReadSafely;
    }
}

int ContainerFileParser::GetVersionNumber() const {
    int version = kUnderstoodVersion;
    (void)ReadVersion(version);
    return version;
}

ContainerFileParser::Reading ContainerFileParser::Read(int& version) const {
    // The descriptor comes from the document, so it may be anything: its size and nesting are
    // bounded before TinyXML sees it, and text that is not UTF-8 is still read (byte by byte),
    // so that its version counts as it would in a tolerant reader.
    const orvex::sys::XmlLimits limits = {kMaxFileSize};
    std::string text;
    switch (orvex::sys::readXmlFile(fFile.string(), limits, text)) {
    case orvex::sys::XmlFileRead::kRead:
        break;
    case orvex::sys::XmlFileRead::kUnreadable:
        return kNoVersion;
    case orvex::sys::XmlFileRead::kTooBig:
        return kNotReadSafely;
    }
    if (!orvex::sys::withinXmlLimits(text.c_str(), text.size(), limits))
        return kNotReadSafely;
    TiXmlDocument document;
    if (text.empty() || !orvex::sys::parseXmlText(document, text, TIXML_DEFAULT_ENCODING, limits))
        return kNoVersion;

    // Comments and the XML declaration are top-level nodes too; FirstChild skips every node
    // whose name differs, so they do not hide the root.
    TiXmlNode* root = document.FirstChild(CONTAINER_TAG);
    TiXmlElement* element = root ? root->ToElement() : nullptr;
    if (!element)
        return kNoVersion;

    // QueryIntAttribute takes the decimal number at the start of the value ("3abc" is 3).
    if (element->QueryIntAttribute(VERSION_ATTR, &version) != TIXML_SUCCESS)
        return kNoVersion;
    return kVersionRead;
}
