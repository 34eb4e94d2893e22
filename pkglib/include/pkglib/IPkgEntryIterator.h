// IPkgEntryIteratorImpl and BasePkgEntryIterator: walking the entries of a package.
#pragma once

#include <pkglib/IPkgEntry.h>
#include <pkglib/PkgExport.h>
#include <pkglib/SPRefType.h>

#include <boost/shared_ptr.hpp>

#include <cassert>

namespace pkg {

// IPkgEntryIteratorImpl is the package's iterator implementation, made by
// IPackage::initIterator.
template <class Ctx>
class PKGLIB_API IPkgEntryIteratorImpl {
public:
    // ~IPkgEntryIteratorImpl releases the iterator.
    virtual ~IPkgEntryIteratorImpl() {}
    // dereference returns the current entry.
    virtual SPRefType<IPkgEntry<Ctx>> dereference() const = 0;
    // increment moves to the next entry.
    virtual void increment() = 0;
    // isValid is true while the iterator stands on an entry.
    virtual bool isValid() const = 0;
};

// BasePkgEntryIteratorImpl is the common base of iterator implementations.
template <class Ctx>
class PKGLIB_API BasePkgEntryIteratorImpl : public IPkgEntryIteratorImpl<Ctx> {};

// BasePkgEntryIterator is the value type clients iterate with. It is valid while its
// implementation is set and stands on an entry. With an empty directory handle it visits every
// entry; with a directory, that directory's direct children only:
//
//     for (PkgEntryIterator it(*package, PkgDirectoryPtr()); it.isValid(); ++it)
//         use((*it)->getName());
//
// pkg::entries and pkg::children (EntryRange.h) make the same walks for a range-for.
template <class Ctx>
class BasePkgEntryIterator {
public:
    typedef boost::shared_ptr<IPkgEntryIteratorImpl<Ctx>> ImplPtr;

    // BasePkgEntryIterator() is an invalid iterator.
    BasePkgEntryIterator() {}
    // BasePkgEntryIterator(impl) wraps an implementation made by initIterator.
    explicit BasePkgEntryIterator(const ImplPtr& impl) : fImpl(impl) {}
    // BasePkgEntryIterator(package, directory) iterates the direct children of `directory`
    // (files, and each child directory once), or every entry of the package when the handle
    // is empty.
    template <class Package, class Dir>
    BasePkgEntryIterator(Package& package, const Dir& directory) {
        package.initIterator(fImpl, directory, typename Ctx::String());
    }

    // isValid is true when the implementation is set and stands on an entry.
    bool isValid() const { return fImpl && fImpl->isValid(); }
    // operator* returns the current entry; the iterator must be valid.
    SPRefType<IPkgEntry<Ctx>> operator*() const {
        assert(isValid());
        return fImpl->dereference();
    }
    // operator++ moves to the next entry; the iterator must be valid.
    BasePkgEntryIterator& operator++() {
        assert(isValid());
        fImpl->increment();
        return *this;
    }

private:
    ImplPtr fImpl;
};

} // namespace pkg
