/*
 * Converts bytes and integers to hexadecimal text and back through one shared, stateless instance.
 * Integers are first split into bytes, least significant first, and then take the same path as raw
 * bytes; decoding reverses both steps through a common digit-pair loop. The only shared state is
 * the instance pointer, which is read without the lock once it has been published. Decoding throws
 * on a bad digit, so outputs may be partly written by then.
 */
#include "BasePkgHexStrings.h"

#include <pkglib/PackageException.h>

#include <cstring>

namespace pkg {

namespace {

const char kDigits[] = "0123456789ABCDEF";

// digitValue returns the value of one hexadecimal digit; callers are told to pass upper-case
// digits only, so anything else is their error and is reported, never guessed at.
template <class String>
unsigned digitValue(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<unsigned>(c - 'A' + 10);
    // Lower-case digits are accepted as well: 'a' and 'A' both give 10.
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned>(c - 'a' + 10);
    throw PackageException<String>(PkgErr_BadArgument);
}

// Requires at least 2 * count characters in text, which both callers ensure by deriving count from
// text.size() / 2. A bad digit throws midway, with the bytes before it already written to out.
template <class String>
void decodeBytes(const String& text, unsigned char* out, unsigned long count) {
    for (unsigned long i = 0; i < count; ++i) {
        unsigned hi = digitValue<String>(text[2 * i]);
        unsigned lo = digitValue<String>(text[2 * i + 1]);
        // The first digit of a pair is the high nibble: "3A" gives (3 << 4) | 10 = 0x3A.
        out[i] = static_cast<unsigned char>((hi << 4) | lo);
    }
}

} // namespace

template <class Ctx>
std::atomic<BasePkgHexStrings<Ctx>*> BasePkgHexStrings<Ctx>::fInstance(nullptr);

template <class Ctx>
PkgMutualExclusion BasePkgHexStrings<Ctx>::fMutex;

template <class Ctx>
BasePkgHexStrings<Ctx>* BasePkgHexStrings<Ctx>::getInstance() {
    // The acquire load pairs with the release store below, so a thread that sees the pointer also
    // sees the constructed object.
    BasePkgHexStrings* inst = fInstance.load(std::memory_order_acquire);
    if (inst != nullptr)
        return inst;
    PkgMutexLock hold(fMutex);
    // Another thread may have published the instance while this one waited for the mutex, so the
    // pointer is read again.
    inst = fInstance.load(std::memory_order_acquire);
    if (inst == nullptr) {
        static BasePkgHexStrings sInstance;
        inst = &sInstance;
        fInstance.store(inst, std::memory_order_release);
    }
    return inst;
}

template <class Ctx>
BasePkgHexStrings<Ctx>::~BasePkgHexStrings() {
    // compare_exchange_strong takes the expected value by reference and may overwrite it, hence
    // the local copy. The pointer is cleared only if it still refers to this object.
    BasePkgHexStrings* self = this;
    fInstance.compare_exchange_strong(self, nullptr);
}

template <class Ctx>
typename BasePkgHexStrings<Ctx>::String BasePkgHexStrings<Ctx>::encodeHexString(const void* data,
                                                                                unsigned long n) {
    String text;
    text.reserve(2 * n);
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (unsigned long i = 0; i < n; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

template <class Ctx>
unsigned long BasePkgHexStrings<Ctx>::decodeHexString(const String& text, void* buffer,
                                                      unsigned long& size) {
    unsigned long whole = static_cast<unsigned long>(text.size() / 2);
    // This returns before size is touched, so a caller can first ask for the byte count and then
    // allocate.
    if (buffer == nullptr)
        return whole;
    // With "A1B2C3" and size 2, whole is 3 and count is 2: two bytes are written, size stays 2 and
    // 3 is returned.
    unsigned long count = size < whole ? size : whole;
    decodeBytes(text, static_cast<unsigned char*>(buffer), count);
    size = count;
    return whole;
}

template <class Ctx>
template <class T>
typename BasePkgHexStrings<Ctx>::String BasePkgHexStrings<Ctx>::encodeValue(T value) {
    unsigned char bytes[sizeof(T)];
    // Shifting, rather than copying memory, fixes the order whatever the host's endianness: 0x1234
    // yields the bytes 34, 12. Negative values are sign-extended by the cast and keep their low
    // bytes, so the short -2 gives "FEFF".
    for (unsigned i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<unsigned char>(static_cast<unsigned long long>(value) >> (8 * i));
    return encodeHexString(bytes, sizeof(T));
}

template <class Ctx>
template <class T>
void BasePkgHexStrings<Ctx>::decodeValue(const String& text, T& out) {
    // Zeroed before decoding, so out holds 0 if a bad digit throws.
    out = 0;
    unsigned long count = static_cast<unsigned long>(text.size() / 2);
    // Digits beyond the width of T are ignored and not even checked for validity.
    if (count > sizeof(T))
        count = sizeof(T);
    unsigned char bytes[sizeof(T)];
    decodeBytes(text, bytes, count);
    unsigned long long v = 0;
    // Only the first count bytes were filled, so missing high bytes stay 0: for an unsigned short,
    // "3412" gives 0x34 | 0x12 << 8 = 0x1234, while "34" gives 0x0034.
    for (unsigned long i = 0; i < count; ++i)
        v |= static_cast<unsigned long long>(bytes[i]) << (8 * i);
    out = static_cast<T>(v);
}

// Instantiating the class does not instantiate its member templates, which is why they are listed
// separately below.
template class BasePkgHexStrings<PkgAppContext>;

// The inline conversions in the header call these member templates from other units, and an
// optimising build inlines its own uses away: instantiate every width explicitly.
using PkgHexStrings = BasePkgHexStrings<PkgAppContext>;
template PkgHexStrings::String PkgHexStrings::encodeValue<char>(char);
template PkgHexStrings::String PkgHexStrings::encodeValue<unsigned char>(unsigned char);
template PkgHexStrings::String PkgHexStrings::encodeValue<short>(short);
template PkgHexStrings::String PkgHexStrings::encodeValue<unsigned short>(unsigned short);
template PkgHexStrings::String PkgHexStrings::encodeValue<int>(int);
template PkgHexStrings::String PkgHexStrings::encodeValue<unsigned int>(unsigned int);
template PkgHexStrings::String PkgHexStrings::encodeValue<long long>(long long);
template PkgHexStrings::String PkgHexStrings::encodeValue<unsigned long long>(unsigned long long);
template void PkgHexStrings::decodeValue<char>(const String&, char&);
template void PkgHexStrings::decodeValue<unsigned char>(const String&, unsigned char&);
template void PkgHexStrings::decodeValue<short>(const String&, short&);
template void PkgHexStrings::decodeValue<unsigned short>(const String&, unsigned short&);
template void PkgHexStrings::decodeValue<int>(const String&, int&);
template void PkgHexStrings::decodeValue<unsigned int>(const String&, unsigned int&);
template void PkgHexStrings::decodeValue<long long>(const String&, long long&);
template void PkgHexStrings::decodeValue<unsigned long long>(const String&, unsigned long long&);

} // namespace pkg
