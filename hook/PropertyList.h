// PropertyList: reading an XML property list (the format the disk-image tool prints for
// "info -plist") into a small tree of values.
#pragma once

#include <string>
#include <utility>
#include <vector>

// PlistValue is one property-list value. Scalars keep their element's text in `text`; arrays
// keep their elements in `items`; dictionaries their (key, value) pairs in file order in
// `entries`.
struct PlistValue {
    enum Kind { kString, kInteger, kReal, kBool, kDate, kData, kArray, kDict };
    Kind kind = kString;
    std::string text;
    std::vector<PlistValue> items;
    std::vector<std::pair<std::string, PlistValue>> entries;

    // find returns the value of the first entry named `key` of a dictionary, or null (also for
    // values that are not dictionaries).
    const PlistValue* find(const std::string& key) const;
    // stringValue returns the value of the first entry named `key` when it is a string, or null.
    const std::string* stringValue(const std::string& key) const;
    // arrayValue returns the value of the first entry named `key` when it is an array, or null.
    const PlistValue* arrayValue(const std::string& key) const;
};

// readPropertyListDictionary reads the XML property list in the file `path`, whose top-level
// value must be a dictionary, into `root`. Returns false for a missing or unreadable file,
// malformed XML, an unknown element, a dictionary key without a value, nesting deeper than
// 64 levels, or a top-level value that is not a dictionary; a file over 16 MiB, or not a regular
// file, is not read. Text that is not well-formed UTF-8 is read byte by byte and kept as it is.
bool readPropertyListDictionary(const std::string& path, PlistValue& root);
