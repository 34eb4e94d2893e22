// The package library's application context: the one type every package class is a template
// over. It fixes the character type, the allocators and the conversion to and from UTF-8.
#pragma once

#include <pkglib/PkgExport.h>

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <memory>
#include <new>
#include <string>

namespace pkg {

// PkgAlloc is the allocator for the library's raw buffers. allocate returns null instead of
// throwing when no memory is left, so callers can report PkgErr_OutOfMemory themselves.
struct PKGLIB_API PkgAlloc {
    // allocate returns `size` bytes from the global allocation operator, or null.
    static void* allocate(std::size_t size) { return ::operator new(size, std::nothrow); }
    // deallocate releases memory from allocate; null is ignored.
    static void deallocate(void* p) { ::operator delete(p); }
};

// CharConv converts between the context's characters and UTF-8. Only the narrow form exists:
// its strings hold UTF-8 already, so conversion is a copy.
template <class CharT>
struct PKGLIB_API CharConv;

template <>
struct PKGLIB_API CharConv<char> {
    // fromUTF8 returns the NUL-terminated UTF-8 text `utf8` as a string; null gives "".
    template <class String>
    static String fromUTF8(const char* utf8) {
        return utf8 ? String(utf8) : String();
    }
};

// DeleteNop is a shared_ptr deleter that does nothing: the pointer stays owned elsewhere.
struct PKGLIB_API DeleteNop {
    template <class T>
    void operator()(T*) const {}
};

// BaseAppContext bundles the character type, the raw allocator, the standard allocator
// template, the character traits and the UTF-8 conversion. String is always UTF-8.
template <class CharT, class Alloc, template <class> class StdAlloc, class Traits, class Conv>
class PKGLIB_API BaseAppContext {
public:
    typedef CharT CharType;
    typedef Alloc Allocator;
    typedef Traits TraitsType;
    typedef std::basic_string<CharT, Traits, StdAlloc<CharT>> String;

    // fromUTF8 returns a string copy of the NUL-terminated UTF-8 text `utf8` (null gives "").
    static String fromUTF8(const char* utf8) { return Conv::template fromUTF8<String>(utf8); }

    // toUTF8 returns a handle to the string's own NUL-terminated characters, with a deleter
    // that does nothing. No copy is made: `s` must outlive the handle and stay unchanged.
    static boost::shared_ptr<char> toUTF8(const String& s) {
        return boost::shared_ptr<char>(const_cast<char*>(s.c_str()), DeleteNop());
    }
};

// PkgAppContext is the single instantiation that the whole library uses.
typedef BaseAppContext<char, PkgAlloc, std::allocator, std::char_traits<char>, CharConv<char>>
    PkgAppContext;

// PkgString is the library's string type: a narrow string that holds UTF-8.
typedef PkgAppContext::String PkgString;

} // namespace pkg
