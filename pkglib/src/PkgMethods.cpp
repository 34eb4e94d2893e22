// PkgMethods.cpp: the public face of the method table.
#include <pkglib/PkgMethods.h>
#include <pkglib/PkgRecordView.h>

#include "Codec.h"

#include <cstdio>

namespace pkg {

std::string pkgMethodName(std::uint16_t method) {
    const zip::Codec* codec = zip::findCodec(method);
    if (codec != nullptr)
        return codec->fName;
    return "method-" + std::to_string(method);
}

std::string pkgMethodListName(std::uint16_t method) {
    const zip::Codec* codec = zip::findCodec(method);
    // A codec without a list name falls through to the numeric form below, just like an unknown
    // method.
    if (codec != nullptr && codec->fListName != nullptr)
        return codec->fListName;
    // The longest result, "Unk:65535", takes 10 bytes with its terminator; shorter numbers are
    // zero-padded, so 7 gives "Unk:007".
    char text[16];
    std::snprintf(text, sizeof text, "Unk:%03u", static_cast<unsigned>(method));
    return text;
}

bool pkgCanDecode(std::uint16_t method, std::uint16_t flags) {
    return zip::canDecode(method, flags);
}

// Shares zip::canDecode with pkgCanDecode, so both answer alike for the same method and flags.
bool PkgRecord::canDecode() const {
    return zip::canDecode(method, flags);
}

} // namespace pkg
