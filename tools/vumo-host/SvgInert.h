#ifndef VUMOHOST_SVGINERT_H
#define VUMOHOST_SVGINERT_H

#include <string>

// What an exported SVG document may carry. A document comes from anywhere, and its SVG is
// opened by browsers and viewers that run scripts, follow links and load what an element names;
// the export keeps only the drawing: shapes, text, gradients, images that are inline data or
// links without a scheme, and presentation attributes. Scripts, event handlers, foreign
// content, animation, styles sheets and external references are left out.

// IsInertElement is true for an SVG element name that draws, groups or describes and does
// nothing else.
bool IsInertElement(const std::string& name);

// IsInertAttribute is true when attribute `name` with `value` (as written in the document,
// unescaped) does nothing but describe the drawing: no event handler; a reference (href) only
// to inline image data, to an element of the document, or to a path without a scheme or host
// ("//host/x" and its backslash forms name a host); url() in a value only to an element of the
// document; and in a style or presentation value no function but those of colours and
// transforms (image-set() and its kin load the URLs they hold as strings).
bool IsInertAttribute(const std::string& name, const std::string& value);

// InertMarkup returns `markup`, the inner markup of an object as the host keeps it (elements
// with attributes in quotes, escaped text, comments, CDATA sections), with every element that
// is not inert left out with everything inside it, every attribute that is not inert left out,
// processing instructions and declarations left out, text, values and comments made of
// characters XML 1.0 allows (see sanitizeXml), and every element closed. Inert markup comes
// back as it was.
std::string InertMarkup(const std::string& markup);

// XmlIdPart returns `text` as it may follow the start of an XML id: ASCII letters, digits and
// "-" stay, every other byte becomes "_" and its two upper-case hexadecimal digits, so that
// distinct texts stay distinct.
std::string XmlIdPart(const std::string& text);

// XmlId returns `text` when it is a valid XML id of ASCII letters, digits, "-", "_" and ".",
// starting with a letter or "_"; otherwise XmlIdPart(text), with a leading digit or "-" written
// in hexadecimal too (so that the id starts as an id must), and "_" for empty text.
std::string XmlId(const std::string& text);

#endif
