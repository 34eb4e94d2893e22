// fuzz_base64: decodes arbitrary text, and checks that encoding arbitrary bytes and decoding
// the result gives the bytes back.
#include "Base64.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    std::vector<unsigned char> decoded;
    bool success = true;
    HVT::Base64Decode(text, text + size, std::back_inserter(decoded), success);
    // Every four characters give at most three bytes.
    if (decoded.size() > (size / 4 + 1) * 3)
        std::abort();

    std::string encoded;
    HVT::Base64Encode(data, data + size, std::back_inserter(encoded));
    if (encoded.size() != (size + 2) / 3 * 4)
        std::abort();
    std::vector<unsigned char> back;
    bool roundTrip = false;
    HVT::Base64Decode(encoded.data(), encoded.data() + encoded.size(), std::back_inserter(back),
                      roundTrip);
    if (!roundTrip || back != std::vector<unsigned char>(data, data + size))
        std::abort();
    return 0;
}
