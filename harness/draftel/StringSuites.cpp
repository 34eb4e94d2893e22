// "DT Unicode String Suite" and "HX Blocks Suite". Host strings hold code points; encodings 0
// (platform) and 1 (UTF-8) both read and write UTF-8, as on the host's own platform.

#include "Host.h"
#include "HostSuites.h"
#include "Utf8.h"

#include <cstring>

namespace draftel {

namespace {

Host* H() {
    return Host::current();
}

bool KnownEncoding(DTCharacterEncoding encoding) {
    return encoding == kDTPlatformEncoding || encoding == kDTUTF8Encoding;
}

// Text returns the string behind *ref; a null reference reads as the empty string.
const std::u32string* Text(const DTUnicodeStringRef* ref) {
    // Static, because callers use the returned pointer after this function has ended.
    static const std::u32string kEmpty;
    if (!ref || !H())
        return nullptr;
    if (!*ref)
        return &kEmpty;
    return H()->stringOf(*ref);
}

// Store makes *ref hold `text`, replacing what it held.
void Store(DTUnicodeStringRef* ref, std::u32string text) {
    // A live string is changed in place, so its handle stays the same; a null handle, or one the
    // host finds no string for, is replaced by a new one. Callers must have checked `ref` and the
    // host already.
    if (*ref) {
        if (std::u32string* held = H()->stringOf(*ref)) {
            *held = std::move(text);
            return;
        }
    }
    *ref = H()->newString(std::move(text));
}

// The checks and the decoding come before Store, so a failed call leaves *string as it was. Null
// text is accepted with length 0 and gives the empty string. The length is explicit, so the text
// needs no terminator.
ASErr Initialize(DTUnicodeStringRef* string, const char* text, size_t length,
                 DTCharacterEncoding encoding) {
    if (!H() || !string || (!text && length > 0))
        return kBadParameterErr;
    if (!KnownEncoding(encoding))
        return kBadEncodingErr;
    std::u32string decoded;
    if (!DecodeUtf8(std::string(text ? text : "", length), decoded))
        return kBadEncodingErr;
    Store(string, std::move(decoded));
    return kNoErr;
}

ASErr Destroy(DTUnicodeStringRef* string) {
    if (!H() || !string)
        return kBadParameterErr;
    // A null handle is already the empty string, so destroying it succeeds. Nulling the handle
    // afterwards makes a second Destroy harmless and lets the variable be used again.
    if (*string)
        H()->destroyString(*string);
    *string = nullptr;
    return kNoErr;
}

ASErr Copy(DTUnicodeStringRef* target, const DTUnicodeStringRef* source) {
    const std::u32string* text = Text(source);
    if (!target || !text)
        return kBadParameterErr;
    // Store takes its text by value, so the copy is complete before the target changes, and
    // copying a string onto itself works.
    Store(target, *text);
    return kNoErr;
}

// Counts code points, not bytes: "é" has length 1 here, while GetAs reports 2 bytes for it.
ASErr Length(const DTUnicodeStringRef* string, size_t* characters) {
    const std::u32string* text = Text(string);
    if (!text || !characters)
        return kBadParameterErr;
    *characters = text->size();
    return kNoErr;
}

ASErr Erase(DTUnicodeStringRef* string, size_t position, size_t count) {
    const std::u32string* text = Text(string);
    // Without this test, erase would throw std::out_of_range for a position past the end. A
    // position equal to the size is allowed and removes nothing. A count that runs too far is
    // clamped: position 2 and count 9 on "abcd" leave "ab".
    if (!text || position > text->size())
        return kBadParameterErr;
    if (!*string)
        return kNoErr; // erasing from the empty string leaves it empty
    // Text gives only a const view, so the string is fetched again to be changed.
    H()->stringOf(*string)->erase(position, count);
    return kNoErr;
}

// On success the caller owns *block and gives it back through DisposeBlock, since it comes from
// newBlock as AllocateBlock's blocks do. Once the pointers are checked, both outputs are cleared,
// so a bad encoding leaves null and 0.
ASErr GetAs(const DTUnicodeStringRef* string, DTCharacterEncoding encoding, char** block,
            size_t* length) {
    const std::u32string* text = Text(string);
    if (!text || !block || !length)
        return kBadParameterErr;
    *block = nullptr;
    *length = 0;
    if (!KnownEncoding(encoding))
        return kBadEncodingErr;
    std::string bytes = EncodeUtf8(*text);
    auto* made = static_cast<char*>(H()->newBlock(bytes.size() + 1));
    std::memcpy(made, bytes.data(), bytes.size());
    *block = made;
    *length = bytes.size();
    return kNoErr;
}

// These blocks come from newBlock, while the basic suite's come from the host's memory(), so the
// two suites' blocks must not be released through each other.
ASErr AllocateBlock(size_t size, void** block) {
    if (!H() || !block)
        return kBadParameterErr;
    *block = H()->newBlock(size);
    return kNoErr;
}

ASErr DisposeBlock(void* block) {
    if (!H())
        return kCantHappenErr;
    // Null is accepted, as with delete; a block that destroyBlock turns down is reported as a bad
    // parameter.
    if (!block)
        return kNoErr;
    return H()->destroyBlock(block) ? kNoErr : kBadParameterErr;
}

DTUnicodeStringSuite MakeStrings() {
    DTUnicodeStringSuite s = {};
    s.Initialize = Initialize;
    FillUnused(s.reserved1_2);
    s.Destroy = Destroy;
    FillUnused(s.reserved4_6);
    s.Copy = Copy;
    FillUnused(s.reserved8_13);
    s.Length = Length;
    s.reserved15 = Unimplemented;
    s.Erase = Erase;
    FillUnused(s.reserved17_32);
    s.GetAs = GetAs;
    return s;
}

const DTUnicodeStringSuite kStrings = MakeStrings();
const HXBlocksSuite kBlocks = {AllocateBlock, DisposeBlock};

} // namespace

// The catalog stores these addresses and not copies, so both tables need static storage.
void OfferStringSuites(SuiteCatalog& catalog) {
    catalog.offer(kDTUnicodeStringSuite, kDTUnicodeStringSuiteVersion, &kStrings);
    catalog.offer(kHXBlocksSuite, kHXBlocksSuiteVersion, &kBlocks);
}

} // namespace draftel
