// PkgPropertiesDoc.cpp: the package-properties document "/META-INF/pkgproperties.xml", which
// holds the generic properties (date-time text, Mac type, Mac creator) of a package's entries:
// storing them, reading the document through the client's XML parser, and writing it back.
#include "PkgPropertyMgr.h"

#include "BasePackage.h"

#include <pkglib/IXMLParser.h>
#include <pkglib/PackageException.h>

#include "support/WellFormedUtf8.h"
#include "support/XmlEscape.h"
#include "support/XmlGuard.h"

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

namespace pkg {

namespace {

// kPropertiesLimits bound the document handed to the client's parser: a few lines per entry.
const orvex::sys::XmlLimits kPropertiesLimits = {64u << 20};

// kPkgPropertiesNamespace is the namespace of the document's root element.
const char kPkgPropertiesNamespace[] = "http://ns.orvex.com/pkgproperties/1.0/";

// The document keys of the three generic properties, in the order of their names.
struct GenericKey {
    PkgPropertyName name;
    const char* key;
};
const GenericKey kGenericKeys[] = {
    {kPropDateTime, "datetime"},
    {kPropMacType, "mac_type"},
    {kPropMacCreator, "mac_creator"},
};

bool isGenericName(PkgPropertyName name) {
    return name == kPropDateTime || name == kPropMacType || name == kPropMacCreator;
}

const char* keyOf(PkgPropertyName name) {
    for (const GenericKey& k : kGenericKeys)
        if (k.name == name)
            return k.key;
    return nullptr;
}

} // namespace

// MyEventHandler reads the document's events into the manager, checking that every element
// stands where the format puts it; the first misplaced element makes the whole read invalid.
// A parser may hand over the text of one value in several pieces (a streaming parser starts a
// new one at every entity or character reference): the pieces are joined, and the value is
// stored when its element closes. A path or value that is not well-formed UTF-8 is skipped:
// the library's strings hold UTF-8, and such a value, kept, would be written back under
// encoding="UTF-8" on the next commit and make the whole document unreadable, the properties
// set in that commit with it.
template <class Ctx>
class PkgPropertyMgr<Ctx>::MyEventHandler : public IXMLParser_EventHandler {
public:
    explicit MyEventHandler(PkgPropertyMgr* manager)
        : fManager(manager), fDepth(0), fPkgPropertiesElemCount(0), fPackageElemCount(0),
          fEntriesElemCount(0), fInPkgPropertiesElem(false), fInPackageElem(false),
          fInEntriesElem(false), fInEntryElem(false), fInProp(false), fValid(true),
          fPathIgnored(false), fHasText(false), fCurrentPath(), fCurrentKey(),
          fSavedProperties(manager->fProperties) {}

    int startElement(const char* name, const char** attributes) override {
        if (!fValid)
            return -1;
        ++fDepth;
        if (std::strcmp(name, "pkgProperties") == 0) {
            if (fDepth == 1 && fPkgPropertiesElemCount == 0) {
                fPkgPropertiesElemCount = 1;
                fInPkgPropertiesElem = true;
            } else {
                fValid = false;
            }
        } else if (std::strcmp(name, "package") == 0) {
            if (fDepth == 2 && fInPkgPropertiesElem && fPackageElemCount == 0) {
                ++fPackageElemCount;
                fInPackageElem = true;
                fCurrentPath = Ctx::fromUTF8(sPkgPath);
            } else {
                fValid = false;
            }
        } else if (std::strcmp(name, "entries") == 0) {
            if (fDepth == 2 && fInPkgPropertiesElem && fEntriesElemCount == 0) {
                ++fEntriesElemCount;
                fInEntriesElem = true;
            } else {
                fValid = false;
            }
        } else if (std::strcmp(name, "entry") == 0) {
            if (fDepth == 3 && fInEntriesElem) {
                fInEntryElem = true;
                const char* path = attribute(attributes, "path");
                if (path)
                    fCurrentPath = Ctx::fromUTF8(path);
                fPathIgnored =
                    path != nullptr && !orvex::sys::isWellFormedUtf8(path, std::strlen(path));
                if (fCurrentPath.empty())
                    fValid = false;
            } else {
                fValid = false;
            }
        } else if (std::strcmp(name, "prop") == 0) {
            if ((fDepth == 3 && fInPackageElem) || (fDepth == 4 && fInEntryElem)) {
                fInProp = true;
                fText.clear();
                fHasText = false;
                if (const char* key = attribute(attributes, "key"))
                    fCurrentKey = Ctx::fromUTF8(key);
                if (fCurrentKey.empty())
                    fValid = false;
            } else {
                fValid = false;
            }
        }
        return fValid ? 0 : -1;
    }

    int endElement(const char* name) override {
        if (!fValid)
            return -1;
        if (std::strcmp(name, "pkgProperties") == 0) {
            closes(fDepth == 1 && fInPkgPropertiesElem, fInPkgPropertiesElem);
        } else if (std::strcmp(name, "package") == 0) {
            closes(fDepth == 2 && fInPackageElem, fInPackageElem);
            fCurrentPath.clear();
        } else if (std::strcmp(name, "entries") == 0) {
            closes(fDepth == 2 && fInEntriesElem, fInEntriesElem);
        } else if (std::strcmp(name, "entry") == 0) {
            closes(fDepth == 3 && fInEntryElem, fInEntryElem);
            fCurrentPath.clear();
            fPathIgnored = false;
        } else if (std::strcmp(name, "prop") == 0) {
            closes(fInProp && ((fDepth == 3 && fInPackageElem) || (fDepth == 4 && fInEntryElem)),
                   fInProp);
            if (fValid)
                storeText();
            fCurrentKey.clear();
            fText.clear();
            fHasText = false;
        }
        if (fDepth <= 0)
            fValid = false;
        else
            --fDepth;
        return fValid ? 0 : -1;
    }

    int characterData(const char* text, int length) override {
        if (!fValid)
            return -1;
        // Only the text of a property counts; what stands between elements is layout.
        PkgPropertyName name;
        if (fInProp && !fPathIgnored && genericName(name)) {
            fText.append(text, length > 0 ? static_cast<std::size_t>(length) : 0);
            fHasText = true;
        }
        return 0;
    }

    int processingInstruction(const char*, const char*, int) override { return fValid ? 0 : -1; }
    int comment(const char*, int) override { return fValid ? 0 : -1; }

    bool isValid() const { return fValid; }
    // read returns the values the document held, as they were stored.
    const GenericValues& read() const { return fRead; }
    // saved returns the properties as they were before the read.
    const PathMap& saved() const { return fSavedProperties; }
    // restore puts the properties back as they were before the read.
    void restore() { fManager->fProperties = fSavedProperties; }

private:
    static const char* attribute(const char** attributes, const char* wanted) {
        for (const char** a = attributes; a != nullptr && a[0] != nullptr && a[1] != nullptr;
             a += 2)
            if (std::strcmp(a[0], wanted) == 0)
                return a[1];
        return nullptr;
    }
    // genericName sets `name` to the property the current key names; false for any other key.
    bool genericName(PkgPropertyName& name) const {
        for (const GenericKey& k : kGenericKeys)
            if (fCurrentKey == Ctx::fromUTF8(k.key)) {
                name = k.name;
                return true;
            }
        return false;
    }
    // storeText stores the joined text of the property that closes, when it had any.
    void storeText() {
        PkgPropertyName name;
        if (!fHasText || !genericName(name) || !orvex::sys::isWellFormedUtf8(fText))
            return;
        const String value = Ctx::fromUTF8(fText.c_str());
        fManager->setGenericProperty(fCurrentPath, name, value, true);
        fRead[fCurrentPath][name] = value;
    }
    // closes clears an element's flag when it closes where it opened, else marks the read
    // invalid.
    void closes(bool wellPlaced, bool& flag) {
        if (wellPlaced)
            flag = false;
        else
            fValid = false;
    }

    PkgPropertyMgr* fManager;
    std::int32_t fDepth;
    std::int32_t fPkgPropertiesElemCount;
    std::int32_t fPackageElemCount;
    std::int32_t fEntriesElemCount;
    bool fInPkgPropertiesElem;
    bool fInPackageElem;
    bool fInEntriesElem;
    bool fInEntryElem;
    bool fInProp;
    bool fValid;
    bool fPathIgnored; // the current entry's path is not UTF-8: its properties are skipped
    bool fHasText;     // the current property has had text, maybe empty
    String fCurrentPath;
    String fCurrentKey;
    std::string fText; // the pieces of the current property's text so far
    PathMap fSavedProperties;
    GenericValues fRead;
};

template <class Ctx>
void PkgPropertyMgr<Ctx>::setGenericProperty(const String& path, PkgPropertyName name,
                                             const String& value, bool internal) {
    if (fPackage == nullptr || fPackage->getXMLParser() == nullptr)
        throw PackageException<String>(PkgErr_UnsupportedOperation);
    if (!fInUpdate && !internal)
        throw PackageException<String>(PkgErr_NotInUpdate);
    if (!isGenericName(name) || path == Ctx::fromUTF8(sPkgPath))
        throw PackageException<String>(PkgErr_BadArgument);
    if (!fGenericRead && !internal)
        readGenericProperties();
    ValueElem& elem = fProperties[path][name];
    elem.fChanged = true;
    elem.fValue = value;
}

template <class Ctx>
void PkgPropertyMgr<Ctx>::readGenericProperties() {
    if (fPackage == nullptr || fPackage->getXMLParser() == nullptr)
        return;
    const String docPath = Ctx::fromUTF8(sPropertiesXMLFilePath);
    if (fPackage->entryExists(docPath) != PkgEntry_File)
        return;
    // The client's parser sees the document only once it is bounded: one over the size or
    // nesting limit is malformed, and leaves the properties as they were. The stream never
    // delivers more than the recorded size, so a document that claims more is not read at all.
    SPRefType<IPkgFile<Ctx>> file = fPackage->getFile(docPath, true);
    if (static_cast<std::uint64_t>(file->getSize64()) > kPropertiesLimits.maxBytes)
        return;
    std::string text;
    {
        typename IPkgFile<Ctx>::StreamPtr stream = file->open(std::ios_base::in, false);
        stream->exceptions(std::ios_base::badbit);
        char block[16384];
        while (text.size() <= kPropertiesLimits.maxBytes &&
               stream->read(block, sizeof block).gcount() > 0)
            text.append(block, static_cast<std::size_t>(stream->gcount()));
        stream->close();
    }
    if (!orvex::sys::withinXmlLimits(text.data(), text.size(), kPropertiesLimits,
                                     orvex::sys::XmlParser::kAny))
        return;
    std::istringstream document(text);

    IXMLParser* parser = fPackage->getXMLParser();
    MyEventHandler handler(this);
    int status = 0;
    try {
        parser->setEventHandler(&handler);
        status = parser->parse(document);
        parser->reset();
    } catch (...) {
        // Whatever stopped the read, none of what it stored may stay.
        parser->reset();
        handler.restore();
        throw;
    }
    // A document the parser could not read to its end counts as malformed as well.
    if (handler.isValid() && status == 0) {
        fGenericRead = true;
        fDocumentValues = handler.read();
        // Read during an update, the document's values must survive a cancel too: they are
        // the package's state, not a change of the update.
        if (fInUpdate)
            for (const typename PathMap::value_type& path : fProperties)
                for (const typename PropertyMap::value_type& prop : path.second) {
                    typename PathMap::const_iterator before = handler.saved().find(path.first);
                    if (isGenericName(prop.first) &&
                        (before == handler.saved().end() ||
                         before->second.find(prop.first) == before->second.end()))
                        fSavedProperties[path.first][prop.first] = prop.second;
                }
    } else {
        handler.restore();
    }
}

template <class Ctx>
typename PkgPropertyMgr<Ctx>::GenericValues PkgPropertyMgr<Ctx>::genericValues() const {
    const String pkgPath = Ctx::fromUTF8(sPkgPath);
    GenericValues values;
    for (const typename PathMap::value_type& path : fProperties) {
        if (path.first == pkgPath)
            continue;
        for (const typename PropertyMap::value_type& prop : path.second)
            if (isGenericName(prop.first))
                values[path.first][prop.first] = prop.second.fValue;
    }
    return values;
}

template <class Ctx>
void PkgPropertyMgr<Ctx>::writeGenericProperties(bool intoNewFile) {
    if (fPackage == nullptr || fPackage->getXMLParser() == nullptr)
        return;
    const String docPath = Ctx::fromUTF8(sPropertiesXMLFilePath);
    // Properties nobody asked for were never read; writing without them would drop the
    // document's contents on every commit.
    if (!fGenericRead)
        readGenericProperties();

    const GenericValues values = genericValues();
    const bool exists = fPackage->entryExists(docPath) == PkgEntry_File;
    // Unchanged values leave the document as it is, however another program laid it out. A
    // document that could not be read is left as it is too, unless a value was set. One that
    // holds no value is not carried into a new file; in the package file itself it stays, so
    // that a commit that changes nothing writes nothing.
    if ((fGenericRead && values == fDocumentValues) || (!fGenericRead && values.empty())) {
        if (fGenericRead && values.empty() && exists && intoNewFile)
            fPackage->getFile(docPath, true)->remove();
        return;
    }
    fPendingValues = values;
    fDocumentPending = true;
    if (values.empty()) {
        if (exists)
            fPackage->getFile(docPath, true)->remove();
        return;
    }

    std::string document = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") +
                           "<pkgProperties xmlns=\"" + kPkgPropertiesNamespace + "\">\n" +
                           "<package/>\n" + "<entries>\n";
    for (const typename GenericValues::value_type& path : values) {
        document +=
            "<entry path=\"" + orvex::sys::escapeXml(Ctx::toUTF8(path.first).get()) + "\">\n";
        for (const auto& prop : path.second)
            document += std::string("<prop key=\"") + keyOf(prop.first) + "\">" +
                        orvex::sys::escapeXml(Ctx::toUTF8(prop.second).get()) + "</prop>\n";
        document += "</entry>\n";
    }
    document += "</entries>\n</pkgProperties>\n";

    typename IPkgFile<Ctx>::StreamPtr stream =
        fPackage->getFile(docPath, false)->open(std::ios_base::out | std::ios_base::trunc, false);
    stream->exceptions(std::ios_base::badbit);
    stream->write(document.data(), static_cast<std::streamsize>(document.size()));
    stream->close();
}

template <class Ctx>
void PkgPropertyMgr<Ctx>::documentCommitted() {
    if (!fDocumentPending)
        return;
    fDocumentValues.swap(fPendingValues);
    fPendingValues.clear();
    fDocumentPending = false;
}

template void PkgPropertyMgr<PkgAppContext>::setGenericProperty(const String&, PkgPropertyName,
                                                                const String&, bool);
template void PkgPropertyMgr<PkgAppContext>::readGenericProperties();
template void PkgPropertyMgr<PkgAppContext>::writeGenericProperties(bool);
template void PkgPropertyMgr<PkgAppContext>::documentCommitted();

} // namespace pkg
