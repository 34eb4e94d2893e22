#ifndef ORVEX_SHELL_DTPSTR_H
#define ORVEX_SHELL_DTPSTR_H

#include <cstddef>

namespace dt {

// const_PStr is a read-only view on a caller-owned Pascal string: byte 0 the length (0 to 255),
// bytes 1 to length the text. It owns nothing.
class const_PStr {
public:
    // const_PStr views the Pascal string at `text`, which must outlive the view.
    explicit const_PStr(const unsigned char* text) : fConstStr(text) {}
    virtual ~const_PStr() = default;

    // get returns the viewed bytes, length byte first.
    const unsigned char* get() const { return fConstStr; }

    // length returns the length byte.
    unsigned char length() const { return fConstStr[0]; }

protected:
    const unsigned char* fConstStr;
};

// PStr is a writable view on a caller-owned buffer holding a Pascal string.
class PStr : public const_PStr {
public:
    // PStr views the buffer at `buffer`, which must outlive the view.
    explicit PStr(unsigned char* buffer) : const_PStr(buffer) {}

    // get returns the viewed buffer; writing through it changes the caller's bytes.
    unsigned char* get() const { return const_cast<unsigned char*>(fConstStr); }
};

} // namespace dt

#endif
