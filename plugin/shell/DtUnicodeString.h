#ifndef ORVEX_SHELL_DTUNICODESTRING_H
#define ORVEX_SHELL_DTUNICODESTRING_H

#include "DtPStr.h"
#include "sdk/DraftelTypes.h"

#include <string>

namespace dt {

// UnicodeString is a value wrapper of the host's Unicode string ("DT Unicode String Suite"):
// one word, the host's reference, null when empty. Every failing host call throws dt::Error.
class UnicodeString {
public:
    // UnicodeString is empty; no host call.
    UnicodeString() : fRef(nullptr) {}

    // UnicodeString makes a host string from the C string `text` in `encoding`; a null `text`
    // gives an empty string without a host call.
    UnicodeString(const char* text, DTCharacterEncoding encoding);

    // UnicodeString copies `other` through the host (empty stays empty).
    UnicodeString(const UnicodeString& other);
    UnicodeString& operator=(const UnicodeString& other);

    // ~UnicodeString destroys the host string when there is one.
    ~UnicodeString();

    // getInStdString returns the string's bytes in `encoding`; empty when it encodes to nothing.
    std::string getInStdString(DTCharacterEncoding encoding) const;

    // getToBuffer writes the string in `encoding` as a Pascal string into `buffer`, keeping at
    // most maxBytes bytes (and never more than 255) by dropping whole characters from the end.
    // It returns the full encoded length, before any cut.
    size_t getToBuffer(const PStr& buffer, unsigned long maxBytes,
                       DTCharacterEncoding encoding) const;

    // length returns the number of characters (code points).
    size_t length() const;

    // Ref returns the host reference (null when empty); RefOut lets a host call store a new
    // reference into this object, which must be empty.
    DTUnicodeStringRef Ref() const { return fRef; }
    DTUnicodeStringRef* RefOut() { return &fRef; }

private:
    DTUnicodeStringRef fRef;
};

} // namespace dt

#endif
