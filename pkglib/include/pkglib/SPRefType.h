// SPRefType: the shared handle through which clients hold package entries.
#pragma once

#include <boost/shared_ptr.hpp>

namespace pkg {

// DeleteRefType is the deleter of an SPRefType: it releases the entry's intrusive reference
// instead of deleting the entry.
struct DeleteRefType {
    template <class T>
    void operator()(T* entry) const {
        if (entry != nullptr)
            entry->release();
    }
};

// SPRefType is a shared handle to an entry interface (IPkgEntry, IPkgFile, IPkgDirectory). One
// handle group owns exactly one reference of the entry's own count: copies share it, and the
// last copy releases it. Converting between the interfaces with boost::dynamic_pointer_cast
// keeps the group (and so the one reference).
template <class T>
using SPRefType = boost::shared_ptr<T>;

// adoptRef wraps `entry` in a new handle group that takes over one reference the caller
// already holds (it adds none).
template <class T>
SPRefType<T> adoptRef(T* entry) {
    return SPRefType<T>(entry, DeleteRefType());
}

// shareRef adds a reference to `entry` and returns a new handle group that owns it.
template <class T>
SPRefType<T> shareRef(T* entry) {
    entry->addRef();
    return SPRefType<T>(entry, DeleteRefType());
}

} // namespace pkg
