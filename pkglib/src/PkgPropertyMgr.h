// PkgPropertyMgr: the named text values that a package keeps per entry path.
#pragma once

#include <pkglib/BaseAppContext.h>
#include <pkglib/PkgPropertyName.h>

#include <map>

namespace pkg {

template <class Ctx>
class BasePackage;

// PkgPropertyMgr stores properties per path ("/" for the package itself). Zip properties are
// set by the central-directory reader and the writers; generic properties come from the
// package's properties document. One manager belongs to one package and is used by its thread
// only.
template <class Ctx>
class PkgPropertyMgr {
public:
    typedef typename Ctx::String String;

    // ValueElem is one stored value; fChanged is false only for zip properties as read from
    // the archive.
    struct ValueElem {
        bool fChanged = false;
        String fValue;
    };
    typedef std::map<PkgPropertyName, ValueElem> PropertyMap;
    typedef std::map<String, PropertyMap> PathMap;

    // PkgPropertyMgr makes an empty store for `package` (not owned; may be null in tests).
    explicit PkgPropertyMgr(BasePackage<Ctx>* package);
    virtual ~PkgPropertyMgr();

    PkgPropertyMgr(const PkgPropertyMgr&) = delete;
    PkgPropertyMgr& operator=(const PkgPropertyMgr&) = delete;

    // setZipProperty stores `value` under (path, name), replacing an earlier value, marked
    // changed unless it comes from the archive. Names 0 to 2 are accepted for any path but "/",
    // 1000 for any path; anything else throws PkgErr_BadArgument.
    void setZipProperty(const String& path, PkgPropertyName name, const String& value,
                        bool fromArchive);

    // getZipProperty returns the value stored under (path, name), or "" when there is none;
    // when a value exists and `modified` is given, its changed flag is stored there. The name
    // and path are checked as by setZipProperty.
    String getZipProperty(const String& path, PkgPropertyName name, bool* modified = nullptr) const;

    // setGenericProperty stores a generic property (2000 to 2002) for an entry path; see the
    // properties document for its checks.
    void setGenericProperty(const String& path, PkgPropertyName name, const String& value,
                            bool internal);
    // readGenericProperties reads the package's properties document, once it exists.
    void readGenericProperties();
    // writeGenericProperties writes (or removes) the properties document during a commit.
    void writeGenericProperties();

    // getPackage returns the owning package.
    BasePackage<Ctx>* getPackage() const { return fPackage; }
    // properties gives the whole store, paths in byte-wise ascending order.
    PathMap& properties() { return fProperties; }
    const PathMap& properties() const { return fProperties; }
    // savedProperties is the copy taken when an update starts and restored when it is
    // cancelled.
    PathMap& savedProperties() { return fSavedProperties; }
    // genericRead is true once the properties document has been read successfully.
    bool genericRead() const { return fGenericRead; }
    void setGenericRead(bool b) { fGenericRead = b; }
    // inUpdate is true while an update of the package is in progress.
    bool inUpdate() const { return fInUpdate; }
    void setInUpdate(bool b) { fInUpdate = b; }

    // isZipPropertyName is true for the names setZipProperty accepts under `path`.
    static bool isZipPropertyName(const String& path, PkgPropertyName name);

    // sPkgPath is "/", the path of the package's own properties.
    static const char* const sPkgPath;
    // sPropertiesXMLFilePath is "/META-INF/pkgproperties.xml".
    static const char* const sPropertiesXMLFilePath;

    class MyEventHandler;

private:
    BasePackage<Ctx>* fPackage;
    bool fGenericRead;
    bool fInUpdate;
    PathMap fProperties;
    PathMap fSavedProperties;
};

} // namespace pkg
