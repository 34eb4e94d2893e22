#include "PropertyList.h"

#include "support/XmlInput.h"

#include <cstring>
#include <tinyxml.h>

namespace {

const int kMaxDepth = 64;

// kPlistLimits bound the disk-image tool's listing of what is attached: a few kilobytes per
// image.
const orvex::sys::XmlLimits kPlistLimits = {16u << 20};

const char* elementText(const TiXmlElement* element) {
    // GetText gives null for an element without text, such as an empty string element; callers get
    // "" instead.
    const char* text = element->GetText();
    return text ? text : "";
}

bool parseValue(const TiXmlElement* element, PlistValue& value, int depth) {
    // The top dictionary has depth 0, so depth 64 is still read and depth 65 fails the whole
    // parse, which bounds the recursion.
    if (depth > kMaxDepth)
        return false;
    const std::string tag = element->ValueStr();
    if (tag == "dict") {
        value.kind = PlistValue::kDict;
        for (const TiXmlElement* key = element->FirstChildElement(); key;
             key = key->NextSiblingElement()) {
            if (key->ValueStr() != "key")
                return false;
            // Keys and values are siblings in turn. The element after a key is its value, and
            // setting key to that element at the end lets the loop step on to the next key. A key
            // without a value fails the parse.
            const TiXmlElement* child = key->NextSiblingElement();
            if (!child)
                return false;
            PlistValue entry;
            if (!parseValue(child, entry, depth + 1))
                return false;
            value.entries.emplace_back(elementText(key), std::move(entry));
            key = child;
        }
        return true;
    }
    if (tag == "array") {
        value.kind = PlistValue::kArray;
        for (const TiXmlElement* child = element->FirstChildElement(); child;
             child = child->NextSiblingElement()) {
            PlistValue item;
            if (!parseValue(child, item, depth + 1))
                return false;
            value.items.push_back(std::move(item));
        }
        return true;
    }
    static const struct {
        const char* tag;
        PlistValue::Kind kind;
    } gScalars[] = {{"string", PlistValue::kString}, {"integer", PlistValue::kInteger},
                    {"real", PlistValue::kReal},     {"true", PlistValue::kBool},
                    {"false", PlistValue::kBool},    {"date", PlistValue::kDate},
                    {"data", PlistValue::kData}};
    for (const auto& scalar : gScalars) {
        if (tag == scalar.tag) {
            value.kind = scalar.kind;
            // The tags true and false carry the value in their name, so the tag itself is kept;
            // numbers and dates stay unconverted text.
            value.text = scalar.kind == PlistValue::kBool ? tag : elementText(element);
            return true;
        }
    }
    return false;
}

} // namespace

const PlistValue* PlistValue::find(const std::string& key) const {
    if (kind != kDict)
        return nullptr;
    // With duplicate keys the first entry wins.
    for (const auto& entry : entries) {
        if (entry.first == key)
            return &entry.second;
    }
    return nullptr;
}

const std::string* PlistValue::stringValue(const std::string& key) const {
    const PlistValue* value = find(key);
    // An entry of another kind counts as missing: an integer under the key gives null.
    return value && value->kind == kString ? &value->text : nullptr;
}

const PlistValue* PlistValue::arrayValue(const std::string& key) const {
    const PlistValue* value = find(key);
    return value && value->kind == kArray ? value : nullptr;
}

bool readPropertyListDictionary(const std::string& path, PlistValue& root) {
    TiXmlDocument document;
    if (!orvex::sys::loadXmlFile(document, path, kPlistLimits))
        return false;
    const TiXmlElement* plist = document.RootElement();
    if (!plist || plist->ValueStr() != "plist")
        return false;
    const TiXmlElement* top = plist->FirstChildElement();
    if (!top || top->ValueStr() != "dict")
        return false;
    // Parsing into a local value means that a failure halfway leaves the caller's root untouched.
    PlistValue parsed;
    if (!parseValue(top, parsed, 0))
        return false;
    root = std::move(parsed);
    return true;
}
