#ifndef DRAFTEL_XMLTEXT_H
#define DRAFTEL_XMLTEXT_H

#include <string>

namespace draftel {

// The host reads the text of its XML files as it always has (the rules of TinyXML 2.6.2, which
// its importers were first written with), so that a document imports to the same objects,
// byte for byte, whatever parser checks its markup.

// DecodeXmlValue returns an attribute value as written between its quotes, with the references
// &amp; &lt; &gt; &quot; &apos; and numeric references replaced by their characters (in UTF-8
// when `utf8`, else as the one byte of the number's low eight bits); any other '&' stays.
std::string DecodeXmlValue(const std::string& raw, bool utf8);

// DecodeXmlText returns the text between two pieces of markup as DecodeXmlValue decodes it,
// with white space condensed: leading and trailing white space dropped (a leading byte-order
// mark too, when `utf8`), every inner run of it one space. Text of white space only gives "".
std::string DecodeXmlText(const std::string& raw, bool utf8);

// EncodeXmlText returns `value` fit for markup again: & < > " and ' as entity references, bytes
// below 32 as hexadecimal references, and "&#x...;" passed through as a reference already.
std::string EncodeXmlText(const std::string& value);

} // namespace draftel

#endif
