// BasePkgEntry and BasePkgFile: the accessors every entry implementation shares.
#pragma once

#include <pkglib/IPkgEntry.h>

#include <cstdint>

namespace pkg {

template <class Ctx>
class BasePackage;

// BasePkgEntry holds an entry's name, type, compression method, flags and intrusive reference
// count, and implements the plain accessors of IPkgEntry.
template <class Ctx>
class BasePkgEntry : public virtual IPkgEntry<Ctx> {
public:
    typedef typename IPkgEntry<Ctx>::String String;

    bool isDeleted() const override { return fDeleted; }
    bool isModified() const override { return fModified; }
    void setCompressionMethod(CompressionMethod method) override;
    CompressionMethod getCompressionMethod() const override { return fCompressionMethod; }
    String getName() const override { return fEntryName; }
    IPkgDirectory<Ctx>* getParent() const override { return fParent; }
    IPackage<Ctx>* getPackage() const override;
    void addRef() override { ++fRefCount; }
    void release() override;
    PkgEntryType getEntryType() const override { return fEntryType; }

    // getRefCount returns the intrusive reference count.
    std::int32_t getRefCount() const { return fRefCount; }
    // setModified and setQueuedForUpdate set the flags.
    void setModified(bool value) { fModified = value; }
    void setQueuedForUpdate(bool value) { fQueuedForUpdate = value; }
    // isQueuedForUpdate is true while the entry waits in a queue to be written.
    bool isQueuedForUpdate() const { return fQueuedForUpdate; }
    // entryName is fEntryName itself: it lives, unchanged, as long as the entry.
    const String& entryName() const { return fEntryName; }

protected:
    // BasePkgEntry names an entry of `package` (not null): method deflated, no parent, all
    // flags false, reference count 1 (the index's reference).
    BasePkgEntry(String name, PkgEntryType type, BasePackage<Ctx>* package);
    ~BasePkgEntry() override {}

    String fEntryName;
    PkgEntryType fEntryType;
    CompressionMethod fCompressionMethod;
    IPkgDirectory<Ctx>* fParent; // never set
    BasePackage<Ctx>* fPackage;  // never null
    bool fModified;
    bool fQueuedForUpdate;
    bool fDeleted;
    std::int32_t fRefCount;

private:
    BasePkgEntry(const BasePkgEntry&) = delete;
    BasePkgEntry& operator=(const BasePkgEntry&) = delete;
};

// BasePkgFile is the common base of file implementations (generic property access lives in
// the format's own file class).
template <class Ctx>
class BasePkgFile : public IPkgFile<Ctx> {
protected:
    ~BasePkgFile() override {}
};

} // namespace pkg
