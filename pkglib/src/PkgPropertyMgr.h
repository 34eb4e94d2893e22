// PkgPropertyMgr: the named text values that a package keeps per entry path.
#pragma once

#include <pkglib/BaseAppContext.h>
#include <pkglib/PkgPropertyName.h>

#include <boost/container/flat_map.hpp>
#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pkg {

template <class Ctx>
class BasePackage;

namespace zip {
class ZpRecordStore;
struct ZpRecordFields;
} // namespace zip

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
    // PropertyMap holds a path's few values in one block: a package of a million entries,
    // each with its times and mode, must not cost a tree node per value.
    typedef boost::container::flat_map<PkgPropertyName, ValueElem> PropertyMap;
    typedef std::map<String, PropertyMap> PathMap;
    // GenericValues is the set of generic property values by entry path: what a properties
    // document says, whatever its layout.
    typedef std::map<String, std::map<PkgPropertyName, String>> GenericValues;

    // WrittenRecords finds the record an update kept as written bytes for an entry path,
    // which then answers for the path's header properties (see keepInRecord).
    class WrittenRecords {
    public:
        // writtenRecord sets `fields` to the written record that stands for `path` and is
        // true, or is false when there is none.
        virtual bool writtenRecord(const String& path, zip::ZpRecordFields& fields) const = 0;

    protected:
        ~WrittenRecords() = default;
    };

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

    // headerPropertiesSet is true once a DOS date, time or Mac type and creator was stored
    // other than from the archive: only then can an entry's properties differ from its headers.
    bool headerPropertiesSet() const { return fHeaderPropertiesSet; }
    // headerPropertiesMaySetFor is false when no such value was stored for the entry `path`
    // other than from the archive, so that its headers as they stand still say what its
    // properties do; true answers may be wrong (names of one hash count as one).
    bool headerPropertiesMaySetFor(std::string_view path) const;

    // getZipProperty returns the value stored under (path, name), or "" when there is none;
    // when a value exists and `modified` is given, its changed flag is stored there. The name
    // and path are checked as by setZipProperty. The DOS date and time recorded with
    // addArchiveRecords count as stored values read from the archive.
    String getZipProperty(const String& path, PkgPropertyName name, bool* modified = nullptr) const;

    // addArchiveRecords records the DOS dates and times of the central records of `records`
    // as read from the archive, each under the record's name (its bytes up to the first NUL).
    // The result is the same as storing iToHexString of each 16-bit value with setZipProperty
    // (fromArchive true), later records of a name replacing earlier ones; but no text, map
    // node or copy of a name is made until a value is asked for, which a listing of a large
    // archive never does. The caller refuses a record named "/" as setZipProperty would.
    void addArchiveRecords(const boost::shared_ptr<const zip::ZpRecordStore>& records);

    // setWrittenRecords makes `records` (not owned; null for none) answer for the header
    // properties of paths the store holds no value for.
    void setWrittenRecords(const WrittenRecords* records) { fWrittenRecords = records; }
    // keepInRecord lets go of the DOS date and time, Unix mode and Unix time stored under
    // `path` that its written record `fields` gives back as the same text, once that record
    // answers for the path: a package written with a million entries keeps no value for them.
    void keepInRecord(const String& path, const zip::ZpRecordFields& fields);
    // takeFromRecord stores under `path` the header values its written record `fields` gives,
    // where the store holds none, as values read from the archive: the record is going away.
    void takeFromRecord(const String& path, const zip::ZpRecordFields& fields);
    // recordValue sets `value` to the text of property `name` that a written record gives
    // back (DOS date and time as hex, the Unix mode of a Unix host in octal, the time of a UT
    // block in decimal, as the setters write them) and is false when it gives none.
    static bool recordValue(const zip::ZpRecordFields& fields, PkgPropertyName name, String& value);

    // setGenericProperty stores a generic property (2000 to 2002) for an entry path; see the
    // properties document for its checks.
    void setGenericProperty(const String& path, PkgPropertyName name, const String& value,
                            bool internal);
    // readGenericProperties reads the package's properties document, once it exists.
    void readGenericProperties();
    // writeGenericProperties brings the properties document up to date during a commit: it is
    // written (or removed) only when a generic value differs from what the document holds, so
    // that a document in any layout stays as it is while its values do. One that holds no
    // value is also removed when the commit writes a new file (`intoNewFile`).
    void writeGenericProperties(bool intoNewFile);
    // documentCommitted tells the manager that the commit which called writeGenericProperties
    // has made its output the package file: the document now holds what was written.
    void documentCommitted();
    // documentAbandoned tells it that the update was cancelled: the document is as it was.
    void documentAbandoned() { fDocumentPending = false; }

    // getPackage returns the owning package.
    BasePackage<Ctx>* getPackage() const { return fPackage; }
    // properties gives the whole store, paths in byte-wise ascending order, the values recorded
    // with addArchiveRecords included (they are entered into the maps first).
    PathMap& properties() {
        enterArchiveTimes();
        return fProperties;
    }
    const PathMap& properties() const {
        enterArchiveTimes();
        return fProperties;
    }
    // takeSnapshot keeps what the store holds, for restoreSnapshot to put back when an update
    // is cancelled; dropSnapshot forgets it. The values recorded with addArchiveRecords are
    // kept as recorded: a snapshot of a large archive copies no value per entry.
    void takeSnapshot() {
        fSavedProperties = fProperties;
        fSavedArchiveRecords = fArchiveRecords;
    }
    void restoreSnapshot() {
        fProperties.swap(fSavedProperties);
        if (fArchiveRecords != fSavedArchiveRecords)
            fArchiveIndex.clear();
        fArchiveRecords = fSavedArchiveRecords;
        dropSnapshot();
    }
    void dropSnapshot() {
        fSavedProperties.clear();
        fSavedArchiveRecords.reset();
    }
    // genericRead is true once the properties document has been read successfully.
    bool genericRead() const { return fGenericRead; }
    // inUpdate is true while an update of the package is in progress.
    bool inUpdate() const { return fInUpdate; }
    void setInUpdate(bool b) { fInUpdate = b; }

    // isZipPropertyName is true for the names setZipProperty accepts under `path`.
    static bool isZipPropertyName(const String& path, PkgPropertyName name);

    // sPkgPath is "/", the path of the package's own properties.
    static constexpr const char* sPkgPath = "/";
    // sPropertiesXMLFilePath is "/META-INF/pkgproperties.xml".
    static constexpr const char* sPropertiesXMLFilePath = "/META-INF/pkgproperties.xml";

    class MyEventHandler;

private:
    // findArchiveTime sets `value` to the text of the DOS date or time recorded last for
    // `path`, and returns false when none is recorded.
    bool findArchiveTime(const String& path, PkgPropertyName name, String& value) const;
    // enterArchiveTimes moves the recorded DOS dates and times into fProperties, where no
    // value is stored for them yet, and forgets them.
    void enterArchiveTimes() const;
    // genericValues returns the generic values now stored for entries.
    GenericValues genericValues() const;

    BasePackage<Ctx>* fPackage;
    const WrittenRecords* fWrittenRecords = nullptr;
    bool fHeaderPropertiesSet = false;
    // fHeaderPropertyPaths holds the hashes of the paths whose header values were stored other
    // than from the archive (a cancelled update leaves them: it only makes more of them), eight
    // bytes a path: sorted and without repeats up to fHeaderPathsSorted, the ones stored since
    // after them (a path's values come one after the other, and it is stored once for them).
    mutable std::vector<std::size_t> fHeaderPropertyPaths;
    mutable std::size_t fHeaderPathsSorted = 0;
    bool fGenericRead;
    bool fInUpdate;
    // fProperties is mutable so that a const reader can see the recorded archive times
    // entered into it; its contents as seen through the interface never change by that.
    mutable PathMap fProperties;
    PathMap fSavedProperties;
    // fDocumentValues is what the package's properties document holds, as read or as last
    // committed (empty while there is none); fPendingValues what a commit in progress wrote.
    GenericValues fDocumentValues;
    GenericValues fPendingValues;
    bool fDocumentPending = false;

    // The records read from the archive whose DOS dates and times are not entered into
    // fProperties yet, and an index of them by their names' hashes (sorted pairs of hash and
    // record), built on the first lookup.
    mutable boost::shared_ptr<const zip::ZpRecordStore> fArchiveRecords;
    boost::shared_ptr<const zip::ZpRecordStore> fSavedArchiveRecords; // with fSavedProperties
    mutable std::vector<std::pair<std::size_t, std::size_t>> fArchiveIndex;
};

} // namespace pkg
