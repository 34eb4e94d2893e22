/*
 * Wraps host Unicode strings, passing the held reference to the string suite for each operation
 * and turning failure codes into dt::Error. Reading text goes through a host-allocated block,
 * which getInStdString copies into a std::string and then frees. getToBuffer builds on that
 * method, encoding again after each cut.
 */
#include "DtUnicodeString.h"

#include "DtError.h"
#include "Suites.h"

#include <cstring>

namespace dt {

namespace {

// kPascalLimit is the most text bytes a Pascal string can hold.
constexpr unsigned long kPascalLimit = 255;

// HostBlock frees a block of the blocks suite on every exit.
class HostBlock {
public:
    HostBlock() : fBlock(nullptr) {}
    ~HostBlock() {
        if (fBlock && sHXBlocks)
            (void)sHXBlocks->DisposeBlock(fBlock);
    }
    HostBlock(const HostBlock&) = delete;
    HostBlock& operator=(const HostBlock&) = delete;

    // Use this for one host call per object: a second stored block would overwrite the first
    // without freeing it.
    char** out() { return &fBlock; }
    const char* get() const { return fBlock; }

private:
    char* fBlock;
};

} // namespace

UnicodeString::UnicodeString(const char* text, DTCharacterEncoding encoding) : fRef(nullptr) {
    if (text)
        check(sDTUnicodeString->Initialize(&fRef, text, std::strlen(text), encoding));
}

UnicodeString::UnicodeString(const UnicodeString& other) : fRef(nullptr) {
    if (other.fRef)
        check(sDTUnicodeString->Copy(&fRef, &other.fRef));
}

UnicodeString& UnicodeString::operator=(const UnicodeString& other) {
    if (this != &other) {
        // The copy is made before anything changes, so a failing host call leaves this string
        // intact. After the swap, `copy` destroys the old reference.
        UnicodeString copy(other);
        std::swap(fRef, copy.fRef);
    }
    return *this;
}

UnicodeString::~UnicodeString() {
    if (fRef && sDTUnicodeString)
        (void)sDTUnicodeString->Destroy(&fRef);
}

std::string UnicodeString::getInStdString(DTCharacterEncoding encoding) const {
    HostBlock block;
    size_t length = 0;
    // When check throws, HostBlock's destructor still frees whatever the host stored.
    check(sDTUnicodeString->GetAs(&fRef, encoding, block.out(), &length));
    if (length == 0 || !block.get())
        return std::string();
    return std::string(block.get(), length);
}

size_t UnicodeString::length() const {
    size_t characters = 0;
    check(sDTUnicodeString->Length(&fRef, &characters));
    return characters;
}

size_t UnicodeString::getToBuffer(const PStr& buffer, unsigned long maxBytes,
                                  DTCharacterEncoding encoding) const {
    // Byte 0 holds the length, so the limit can never be above 255.
    if (maxBytes > kPascalLimit)
        maxBytes = kPascalLimit;

    std::string text = getInStdString(encoding);
    const size_t fullLength = text.size();
    if (text.size() > maxBytes) {
        // Erase changes the string, so the cutting is done on a copy and this object stays as it
        // was.
        UnicodeString copy(*this);
        size_t n = copy.length();
        // Each pass erases from the last kept character to the end and encodes again, as
        // characters may differ in byte size. With "aé" in UTF-8 (3 bytes) and maxBytes 2, n goes
        // from 2 to 1, "a" remains and the result is still 3.
        while (text.size() > maxBytes && n > 0) {
            --n;
            check(sDTUnicodeString->Erase(&copy.fRef, n, static_cast<size_t>(-1)));
            text = copy.getInStdString(encoding);
        }
    }

    // The buffer needs room for maxBytes + 1 bytes, 256 at the most; no terminating zero is
    // written.
    unsigned char* bytes = buffer.get();
    bytes[0] = static_cast<unsigned char>(text.size());
    std::memcpy(bytes + 1, text.data(), text.size());
    return fullLength;
}

} // namespace dt
