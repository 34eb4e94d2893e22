// ZipPkgEntryIterator.cpp: walking the central records and the new entries of a package,
// synthesising each direct child directory once.
#include "ZipPkgEntryIterator.h"

#include "ZipPkgDirectory.h"
#include "ZipPkgEntryCast.h"
#include "ZpCentralDir.h"

#include <pkglib/ZipPackageFactory.h>

namespace pkg {
namespace zip {

// Walks a package's entries as one forward sequence, held as two indexes and a phase: archived
// central records first, then the queue of new entries. The constructor and increment() both end
// in position(), which steps past whatever isValidEntry() rejects and leaves the accepted entry in
// fCurrent. When a directory was given, an entry lying deeper is replaced by the direct child
// directory above it, kept in fSynthesised, which dereference() prefers. Both lists are reached
// through the raw fPackage pointer on each step, so the package must outlive the iterator.
template <class Ctx>
ZipPkgEntryIteratorImpl<Ctx>::ZipPkgEntryIteratorImpl(ZipPackage<Ctx>* package,
                                                      const DirHandle& directory,
                                                      const String& pattern)
    : fPackage(package), fDirectory(directory), fPattern(pattern), fPhase(0), fCDPos(0), fNewPos(0),
      fYielded(), fSynthesised(), fCurrent() {
    position();
}

template <class Ctx>
typename ZipPkgEntryIteratorImpl<Ctx>::EntryPtr ZipPkgEntryIteratorImpl<Ctx>::current() const {
    if (fPhase == 0) {
        ZpCentralDir<Ctx>* dir = fPackage->getCentralDir();
        if (dir != nullptr && fCDPos < dir->fEntries.size())
            return fPackage->getEntry(dir->fEntries[fCDPos].get());
        return EntryPtr();
    }
    const typename ZipPackage<Ctx>::EntryList& queue = fPackage->getNewEntries();
    return fNewPos < queue.size() ? queue[fNewPos] : EntryPtr();
}

template <class Ctx>
void ZipPkgEntryIteratorImpl<Ctx>::advance() {
    if (fPhase == 0)
        ++fCDPos;
    else
        ++fNewPos;
}

template <class Ctx>
void ZipPkgEntryIteratorImpl<Ctx>::position() {
    for (;;) {
        if (fPhase == 0) {
            ZpCentralDir<Ctx>* dir = fPackage->getCentralDir();
            if (dir == nullptr || fCDPos >= dir->fEntries.size()) {
                // The switch is one-way. Looping again tests the queue's bounds before current()
                // is called, so an empty queue ends the walk there.
                fPhase = 1;
                continue;
            }
        } else if (fNewPos >= fPackage->getNewEntries().size()) {
            return;
        }
        fCurrent = current();
        if (isValidEntry(fCurrent))
            return;
        advance();
    }
}

template <class Ctx>
bool ZipPkgEntryIteratorImpl<Ctx>::isValidEntry(const EntryPtr& entry) {
    if (!entry || entry->isDeleted())
        return false;
    // A changed archived entry is queued as well; its record already brought it up in phase 0.
    if (fPhase == 1) {
        const ZipPkgEntry<Ctx>* zipEntry = asZipEntry(entry.get());
        if (zipEntry != nullptr && zipEntry->getCDEntry() != nullptr)
            return false;
    }
    if (!fDirectory)
        return true;

    const String& sep = BasePackageFactory<Ctx>::sSep;
    const String name = entry->getName();
    const String dirName = fDirectory->getName();
    const bool isRoot = dirName == sep;
    std::size_t searchFrom = 0;
    if (!isRoot) {
        // The strict length test also drops the directory's own record, whose name equals dirName.
        if (name.length() <= dirName.length() || name.compare(0, dirName.length(), dirName) != 0)
            return false;
        searchFrom = dirName.length() + 1;
    }
    // With dirName "a/" and name "a/b/c.txt" the search starts at 3, finds the slash there and
    // childDir becomes "a/b/"; "a/b.txt" has no further slash and counts as a file.
    const std::size_t slash = name.find(sep[0], searchFrom);
    if (slash == String::npos)
        return true; // a direct child file

    const String childDir = name.substr(0, slash + 1);
    if (fYielded.count(childDir) != 0)
        return false;
    // Recorded before the check below, so a rejected directory is not looked up again for later
    // entries with the same prefix.
    fYielded.insert(childDir);
    DirHandle child = fPackage->getDirectory(childDir, false);
    // Archive names such as "/abs/x", "../x" or "a/../../x" would make the directory itself or
    // one above it a "child"; a client walking the tree would then never finish.
    const String childName = child->getName();
    const bool below = isRoot ? childName != sep
                              : childName.length() > dirName.length() &&
                                    childName.compare(0, dirName.length(), dirName) == 0;
    if (!below)
        return false;
    fSynthesised = child;
    return true;
}

template <class Ctx>
typename ZipPkgEntryIteratorImpl<Ctx>::EntryPtr ZipPkgEntryIteratorImpl<Ctx>::dereference() const {
    return fSynthesised ? fSynthesised : fCurrent;
}

template <class Ctx>
void ZipPkgEntryIteratorImpl<Ctx>::increment() {
    // dereference() prefers fSynthesised, so a leftover directory would hide the next plain file.
    fSynthesised.reset();
    fCurrent.reset();
    advance();
    position();
}

template <class Ctx>
bool ZipPkgEntryIteratorImpl<Ctx>::isValid() const {
    // position() leaves phase 0 only when the records run out, so resting in it means an entry was
    // accepted.
    if (fPhase == 0)
        return true;
    return fNewPos < fPackage->getNewEntries().size();
}

template class ZipPkgEntryIteratorImpl<PkgAppContext>;

} // namespace zip
} // namespace pkg
