// ZipPkgEntryIteratorImpl: the iterator over the entries of a ZIP package.
#pragma once

#include "ZipPackage.h"

#include <pkglib/IPkgEntryIterator.h>

#include <cstddef>
#include <set>

namespace pkg {
namespace zip {

// ZipPkgEntryIteratorImpl visits the records of the current central directory in file order,
// then the entries queued in fNewEntries. With a directory it yields the direct child files and
// each direct child directory once, at the place of the first entry below it (making an object
// for a directory that has no record); without one it yields every entry. Deleted entries are
// skipped.
template <class Ctx>
class ZipPkgEntryIteratorImpl : public BasePkgEntryIteratorImpl<Ctx> {
public:
    typedef typename ZipPackage<Ctx>::String String;
    typedef typename ZipPackage<Ctx>::EntryPtr EntryPtr;
    typedef typename ZipPackage<Ctx>::DirHandle DirHandle;

    // ZipPkgEntryIteratorImpl stands on the first valid entry of `package` below `directory`.
    ZipPkgEntryIteratorImpl(ZipPackage<Ctx>* package, const DirHandle& directory,
                            const String& pattern);

    EntryPtr dereference() const override;
    void increment() override;
    bool isValid() const override;

private:
    // current returns the entry at the position (no synthesised one), or an empty handle.
    EntryPtr current() const;
    // position moves forward until an entry is accepted or both sequences are exhausted.
    void position();
    // advance moves one step forward in the current sequence.
    void advance();
    // isValidEntry decides whether `entry` is yielded, synthesising a child directory.
    bool isValidEntry(const EntryPtr& entry);

    ZipPackage<Ctx>* fPackage;
    DirHandle fDirectory;
    String fPattern;
    int fPhase; // 0: central records, 1: new entries
    std::size_t fCDPos;
    std::size_t fNewPos;
    std::set<String> fYielded;
    EntryPtr fSynthesised;
    EntryPtr fCurrent; // the entry position() settled on, so dereference need not look it up again
};

} // namespace zip
} // namespace pkg
