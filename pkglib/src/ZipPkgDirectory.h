// ZipPkgDirectory: a directory entry of a ZIP package.
#pragma once

#include "ZipPkgEntry.h"

namespace pkg {
namespace zip {

// ZipPkgDirectory is a directory of a ZIP package. A directory without a record of its own
// (one that only prefixes other names, or a new one) is new and not created until create() is
// called, and only then written.
template <class Ctx>
class ZipPkgDirectory : public ZipPkgEntry<Ctx>, public virtual IPkgDirectory<Ctx> {
public:
    typedef typename ZipPkgEntry<Ctx>::String String;
    typedef typename ZipPkgEntry<Ctx>::CDEntry CDEntry;

    // ZipPkgDirectory(name, mustExist, package) makes the directory `name` (see ZipPkgEntry).
    ZipPkgDirectory(const String& name, bool mustExist, ZipPackage<Ctx>* package);
    // ZipPkgDirectory(record, package) makes the directory of a central record (not new).
    ZipPkgDirectory(CDEntry* record, ZipPackage<Ctx>* package);
    // ZipPkgDirectory(record, name, package) is the same with the record's name given as a
    // String.
    ZipPkgDirectory(CDEntry* record, String name, ZipPackage<Ctx>* package);

    SPRefType<IPkgDirectory<Ctx>> toDirectory() override;
    void create() override;
    void write() override;
    void endUpdate() override;

    // setNew sets both fIsNew and fNotCreated.
    void setNew(bool value) { fIsNew = fNotCreated = value; }
    // markCreated notes that the directory's record has been written (see create).
    void markCreated() { fNotCreated = false; }

protected:
    ~ZipPkgDirectory() override {}

    bool fIsNew;
    bool fNotCreated;

    template <class C>
    friend class ZipPackage;
};

} // namespace zip
} // namespace pkg
