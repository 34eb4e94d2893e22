// ZipPackageFactory.cpp: the factory singleton, the package test, path canonicalisation and the
// openPackage forms.
#include <pkglib/ZipPackageFactory.h>

#include "PkgFileSys.h"
#include "PkgMutex.h"
#include "ZipPackage.h"
#include "ZipRecords.h"

#include <pkglib/PackageException.h>

#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace pkg {

namespace {

// oneChar converts a one-character UTF-8 text to the library's string type; the path syntax
// relies on each of its characters being exactly one character long.
template <class Ctx>
typename Ctx::String oneChar(const char* utf8) {
    typename Ctx::String s = Ctx::fromUTF8(utf8);
    // This is checked only in builds with assertions on. canonicalize() takes just element 0 of
    // each of these strings.
    assert(s.length() == 1);
    return s;
}

// The factory's mutex; it only guards the creation of the instance.
PkgMutualExclusion sFactoryMutex;

} // namespace

template <class Ctx>
const typename Ctx::String BasePackageFactory<Ctx>::sSep = oneChar<Ctx>("/");
template <class Ctx>
const typename Ctx::String BasePackageFactory<Ctx>::sDot = oneChar<Ctx>(".");
template <class Ctx>
const typename Ctx::String BasePackageFactory<Ctx>::sColon = oneChar<Ctx>(":");
template <class Ctx>
const typename Ctx::String BasePackageFactory<Ctx>::sHash = oneChar<Ctx>("#");

// Makes one pass over `path`, stacking the segments to keep: "." segments and repeated separators
// vanish, and ".." takes the last kept segment off. From the first '#' on, the text is copied
// untouched, dots and separators included. For example, "/a/./b/../c#x/../y" gives "a/c#x/../y",
// or "/a/c#x/../y" with keepLeadingSep. An empty path throws PkgErr_BadArgument.
template <class Ctx>
typename Ctx::String BasePackageFactory<Ctx>::canonicalize(const String& path,
                                                           bool keepLeadingSep) {
    if (path.empty())
        throw PackageException<String>(PkgErr_BadArgument);
    if (path == sSep)
        return path;

    // The scanner's state says what the segment being read has seen so far.
    enum State { kBetween, kDot, kDotDot, kOrdinary };
    const typename String::value_type sep = sSep[0], dot = sDot[0], hash = sHash[0];

    std::vector<String> kept; // each kept segment includes the separator that ends it
    // kBetween means no segment has begun, kDot and kDotDot mean the segment so far is exactly "."
    // or "..", and kOrdinary means it is a real name that will be kept.
    State state = kBetween;
    std::size_t segStart = 0;
    bool haveTail = false;
    String tail;
    // A ".." with nothing left to remove is ignored, so a path can't climb above its root:
    // "../../a" becomes "a".
    auto dropLast = [&kept]() {
        if (!kept.empty())
            kept.pop_back();
    };

    for (std::size_t i = 0; i < path.length() && !haveTail; ++i) {
        const typename String::value_type c = path[i];
        switch (state) {
        case kBetween:
            // Staying in kBetween swallows leading and repeated separators, so "a//b" becomes
            // "a/b".
            if (c == sep)
                break;
            segStart = i;
            if (c == dot)
                state = kDot;
            else if (c == hash)
                haveTail = true;
            else
                state = kOrdinary;
            break;
        case kDot:
            if (c == sep) {
                state = kBetween;
            } else if (c == dot) {
                state = kDotDot;
            } else if (c == hash) {
                segStart = i; // the dot is discarded; the tail starts at the hash
                haveTail = true;
            } else {
                // segStart still points at the first dot, so a name such as ".rels" keeps it.
                state = kOrdinary;
            }
            break;
        case kDotDot:
            if (c == sep) {
                // The ".." itself is never pushed; it only removes the segment before it. In
                // "a/b/../c", "b/" goes and "a/c" remains.
                dropLast();
                state = kBetween;
            } else if (c == hash) {
                // A ".." directly before the hash still acts on the path: "a/b/..#x" becomes
                // "a/#x".
                dropLast();
                segStart = i;
                haveTail = true;
            } else {
                // Two dots followed by anything else begin an ordinary name, so "..." and "..a"
                // are kept whole.
                state = kOrdinary;
            }
            break;
        case kOrdinary:
            if (c == sep) {
                // The length takes in the separator at `i`, so a trailing separator survives:
                // "a/b/" stays "a/b/", distinct from "a/b".
                kept.push_back(path.substr(segStart, i - segStart + 1));
                state = kBetween;
            } else if (c == hash) {
                haveTail = true; // the whole segment and the rest stay as written
            }
            break;
        }
    }

    if (haveTail) {
        kept.push_back(path.substr(segStart));
    } else if (state == kOrdinary) {
        // The path ended inside a name, which is kept without a separator. A path ending in a lone
        // "." needs no branch here, since nothing was pushed for it: "a/." gives "a/".
        kept.push_back(path.substr(segStart));
    } else if (state == kDotDot) {
        dropLast();
    }

    // When everything cancelled out, as in "a/..", the result is the root separator whatever
    // keepLeadingSep says, so the result is never empty.
    if (kept.empty())
        return sSep;
    String result;
    if (keepLeadingSep && path[0] == sep)
        result = sSep;
    for (const String& segment : kept)
        result += segment;
    return result;
}

namespace zip {

template <class Ctx>
std::atomic<ZipPackageFactory<Ctx>*> ZipPackageFactory<Ctx>::sInstance(nullptr);

template <class Ctx>
ZipPackageFactory<Ctx>::ZipPackageFactory()
    : fDefaultFileSystem(BasePkgFileSystem<Ctx>::getInstance()), fXMLParser(nullptr) {}

template <class Ctx>
ZipPackageFactory<Ctx>::~ZipPackageFactory() {
    sInstance = nullptr;
}

// Once the instance is published, the atomic load alone answers and no lock is taken. Otherwise
// the pointer is loaded again under the mutex, because another thread may have created the factory
// while this one waited.
template <class Ctx>
ZipPackageFactory<Ctx>* ZipPackageFactory<Ctx>::getInstance() {
    ZipPackageFactory* instance = sInstance.load();
    if (instance != nullptr)
        return instance;
    PkgMutexLock lock(sFactoryMutex);
    instance = sInstance.load();
    if (instance == nullptr) {
        static ZipPackageFactory theFactory;
        instance = &theFactory;
        sInstance = instance;
    }
    return instance;
}

template <class Ctx>
void ZipPackageFactory<Ctx>::setDefaultFileSystem(IPkgFileSystem<Ctx>* fs) {
    fDefaultFileSystem = fs;
}

template <class Ctx>
void ZipPackageFactory<Ctx>::setPackageXMLParser(IXMLParser* parser) {
    fXMLParser = parser;
}

template <class Ctx>
typename ZipPackageFactory<Ctx>::PackagePtr
ZipPackageFactory<Ctx>::openPackage(const String& name, openmode mode, IPkgFileSystem<Ctx>* fs,
                                    const IPkgPolicies* policies, IXMLParser* parser) {
    IPkgFileSystem<Ctx>* useFS = fs != nullptr ? fs : fDefaultFileSystem;
    return openPackage(useFS->getFSFileName(name), mode, policies, parser);
}

// The file system that belongs to `fileName` wins, and the factory's default serves only when it
// has none. A parser passed in likewise takes precedence over the factory's.
template <class Ctx>
typename ZipPackageFactory<Ctx>::PackagePtr
ZipPackageFactory<Ctx>::openPackage(const FileNamePtr& fileName, openmode mode,
                                    const IPkgPolicies* policies, IXMLParser* parser) {
    if (!fileName)
        throw PackageException<String>(PkgErr_BadArgument);
    IPkgFileSystem<Ctx>* fs = fileName->getFileSystem();
    if (fs == nullptr)
        fs = fDefaultFileSystem;
    boost::shared_ptr<ZipPackage<Ctx>> package(
        new ZipPackage<Ctx>(fileName, fs, parser != nullptr ? parser : fXMLParser, policies));
    // A failure below releases the handle, which destroys the half-made package.
    package->openFile(mode);
    package->init();
    return package;
}

template <class Ctx>
typename ZipPackageFactory<Ctx>::PackagePtr
ZipPackageFactory<Ctx>::openPackage(const FilePtr& file, const IPkgPolicies* policies,
                                    IXMLParser* parser) {
    if (!file)
        throw PackageException<String>(PkgErr_BadArgument);
    // The unique_ptr owns the package until init() has succeeded, so an exception from
    // attachFile() or init() destroys it. Only then does ownership pass to the returned handle.
    std::unique_ptr<ZipPackage<Ctx>> package(new ZipPackage<Ctx>(
        file->getName(), file->getFileSystem(), parser != nullptr ? parser : fXMLParser, policies));
    package->attachFile(file);
    package->init();
    return PackagePtr(package.release());
}

template <class Ctx>
typename ZipPackageFactory<Ctx>::PackagePtr
ZipPackageFactory<Ctx>::createConformingPackage(const String& name, const String& mimeType,
                                                bool beginUpdate, IPkgFileSystem<Ctx>* fs,
                                                const IPkgPolicies* policies, IXMLParser* parser) {
    // The trunc mode makes init() treat the package as new, so nothing is read from an existing
    // file of that name.
    PackagePtr package =
        openPackage(name, std::ios_base::out | std::ios_base::trunc, fs, policies, parser);
    // The update has to start before setMIMEType() for the type to be set within it. The package
    // is returned with that update still in progress, so the caller must end it to commit.
    if (beginUpdate)
        package->beginUpdate();
    package->setMIMEType(mimeType);
    return package;
}

template <class Ctx>
bool ZipPackageFactory<Ctx>::acceptPackage(const String& name, IPkgFileSystem<Ctx>* fs,
                                           const IPkgPolicies* policies, IXMLParser* parser) {
    IPkgFileSystem<Ctx>* useFS = fs != nullptr ? fs : fDefaultFileSystem;
    return acceptPackage(useFS->getFSFileName(name), policies, parser);
}

template <class Ctx>
bool ZipPackageFactory<Ctx>::acceptPackage(const FileNamePtr& fileName,
                                           const IPkgPolicies* policies, IXMLParser* parser) {
    if (!fileName)
        throw PackageException<String>(PkgErr_BadArgument);
    IPkgFileSystem<Ctx>* fs = fileName->getFileSystem();
    if (fs == nullptr)
        fs = fDefaultFileSystem;
    FilePtr file;
    // Only the opening is guarded: a PkgErr_SplitZip thrown by the test below reaches the caller,
    // as do other opening errors.
    try {
        file = fs->openFile(fileName, std::ios_base::in);
    } catch (const PackageException<String>& e) {
        // A device, FIFO or socket is refused before a byte is read (it could block or stream
        // without end): it is no package, which is the answer asked for.
        if (e.getErrorCode() == PkgErr_NotValidPackage)
            return false;
        throw;
    }
    // The handle closes the file on every way out, also when the test throws.
    const bool accepted = acceptPackage(file, policies, parser);
    file->close();
    return accepted;
}

// Judges by the first four bytes read from the file's current position; the policies and parser
// play no part. Nothing here seeks back, so a caller that goes on reading must position the file
// itself.
template <class Ctx>
bool ZipPackageFactory<Ctx>::acceptPackage(const FilePtr& file, const IPkgPolicies*, IXMLParser*) {
    if (!file)
        throw PackageException<String>(PkgErr_BadArgument);
    unsigned char bytes[4];
    int got = 0;
    // A read may deliver fewer bytes than asked for, say 3 and then 1, so reading goes on until
    // four are there or a read yields none.
    while (got < 4) {
        const int n = file->read(bytes + got, 4 - got);
        if (n <= 0)
            break;
        got += n;
    }
    if (got < 4)
        return false;
    static const unsigned char kSplitMarker[4] = {0x50, 0x4B, 0x07, 0x08};
    // A split archive throws instead of returning false, so the caller can tell it from a file
    // that is no package.
    if (std::memcmp(bytes, kSplitMarker, 4) == 0)
        throw PackageException<String>(PkgErr_SplitZip);
    std::uint32_t value;
    // The bytes are copied as they lie in the file, with no byte-order conversion before
    // isSwappedSignature() gets them.
    std::memcpy(&value, bytes, 4);
    return LocalFileHeader::isSwappedSignature(value);
}

// The member templates are defined in this source file, so using the factory with another context
// type needs its own instantiation here, and one for BasePackageFactory below.
template class ZipPackageFactory<PkgAppContext>;

} // namespace zip

template class BasePackageFactory<PkgAppContext>;

} // namespace pkg
