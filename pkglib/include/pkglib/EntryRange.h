// EntryRange.h: range-for over the entries of a package or the children of a directory.
//
//     for (const pkg::PkgEntryPtr& entry : pkg::entries(*package))
//         std::cout << entry->getName() << "\n";
#pragma once

#include <pkglib/PkgTypes.h>

#include <cstddef>
#include <iterator>

namespace pkg {

// EntryRange is a walk over entries as BasePkgEntryIterator makes it: every entry of a package,
// or the direct children of one directory (files, and each child directory once). Each begin()
// starts a new walk; entries added during an update are visited once it has ended.
class EntryRange {
public:
    // iterator is an input iterator over the walk; it equals end() once the walk is over.
    class iterator {
    public:
        typedef std::input_iterator_tag iterator_category;
        typedef PkgEntryPtr value_type;
        typedef std::ptrdiff_t difference_type;
        typedef const PkgEntryPtr* pointer;
        typedef const PkgEntryPtr& reference;

        // iterator() is the end of every walk.
        iterator() = default;
        // iterator(walk) stands on the walk's current entry.
        explicit iterator(const PkgEntryIterator& walk) : fWalk(walk) { load(); }

        reference operator*() const { return fEntry; }
        pointer operator->() const { return &fEntry; }
        iterator& operator++() {
            ++fWalk;
            load();
            return *this;
        }
        // operator== is true when both iterators are at the end of their walks.
        bool operator==(const iterator& other) const {
            return !fWalk.isValid() && !other.fWalk.isValid();
        }
        bool operator!=(const iterator& other) const { return !(*this == other); }

    private:
        void load() { fEntry = fWalk.isValid() ? *fWalk : PkgEntryPtr(); }

        PkgEntryIterator fWalk;
        PkgEntryPtr fEntry;
    };

    // EntryRange walks the children of `directory` in `package`, or every entry of `package`
    // when the handle is empty. The package must outlive the range.
    EntryRange(PkgPackage& package, const PkgDirectoryPtr& directory)
        : fPackage(&package), fDirectory(directory) {}

    // begin starts a new walk; end is where every walk ends.
    iterator begin() const { return iterator(PkgEntryIterator(*fPackage, fDirectory)); }
    iterator end() const { return iterator(); }

private:
    PkgPackage* fPackage;
    PkgDirectoryPtr fDirectory;
};

// entries returns a range over every entry of `package`, in central-directory order and then
// the entries added since it was opened.
inline EntryRange entries(PkgPackage& package) {
    return EntryRange(package, PkgDirectoryPtr());
}

// children returns a range over the direct children of `directory` (files, and each child
// directory once, whether or not it has a record of its own).
inline EntryRange children(const PkgDirectoryPtr& directory) {
    return EntryRange(*directory->getPackage(), directory);
}

} // namespace pkg
