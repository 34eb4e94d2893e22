#ifndef DRAFTEL_UTF8_H
#define DRAFTEL_UTF8_H

#include <string>

namespace draftel {

// DecodeUtf8 turns UTF-8 bytes into code points; false (and `out` unspecified) when the bytes are
// not well-formed UTF-8 (overlong forms, surrogates and values above U+10FFFF included).
bool DecodeUtf8(const std::string& bytes, std::u32string& out);

// AppendUtf8 appends the UTF-8 bytes of `c` to `out`: four bytes for anything from U+10000 on.
void AppendUtf8(std::string& out, char32_t c);

// EncodeUtf8 turns code points into UTF-8 bytes.
std::string EncodeUtf8(const std::u32string& text);

// CutUtf8 returns the longest prefix of `bytes` of at most `limit` bytes that ends between
// characters.
std::string CutUtf8(const std::string& bytes, size_t limit);

} // namespace draftel

#endif
