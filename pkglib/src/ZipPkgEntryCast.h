// ZipPkgEntryCast: the ZIP entry behind an entry interface, found without a full dynamic_cast.
#pragma once

#include "ZipPkgDirectory.h"
#include "ZipPkgFile.h"

#include <typeinfo>

namespace pkg {
namespace zip {

// asZipEntry returns the ZipPkgEntry part of `entry`, or null when `entry` is null or not a
// ZIP entry. The package makes only ZipPkgFile and ZipPkgDirectory objects; for those the
// complete object is reached through its vtable and converted statically, which costs a few
// instructions where a dynamic_cast across the virtual bases walks the whole class tree (the
// loops over every entry at close and destruction did that once per entry). Any other type
// takes the dynamic_cast.
template <class Ctx>
ZipPkgEntry<Ctx>* asZipEntry(IPkgEntry<Ctx>* entry) {
    if (entry == nullptr)
        return nullptr;
    const std::type_info& type = typeid(*entry);
    if (type == typeid(ZipPkgFile<Ctx>))
        return static_cast<ZipPkgFile<Ctx>*>(dynamic_cast<void*>(entry));
    if (type == typeid(ZipPkgDirectory<Ctx>))
        return static_cast<ZipPkgDirectory<Ctx>*>(dynamic_cast<void*>(entry));
    return dynamic_cast<ZipPkgEntry<Ctx>*>(entry);
}

// asZipEntry is the same for a const entry.
template <class Ctx>
const ZipPkgEntry<Ctx>* asZipEntry(const IPkgEntry<Ctx>* entry) {
    return asZipEntry(const_cast<IPkgEntry<Ctx>*>(entry));
}

} // namespace zip
} // namespace pkg
