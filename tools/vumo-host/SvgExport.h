#ifndef VUMOHOST_SVGEXPORT_H
#define VUMOHOST_SVGEXPORT_H

#include <ostream>
#include <string>

namespace draftel {
class Document;
}

// WriteSvg writes the document to `svg` as an SVG document: the artboard's attributes on the
// root, one element per art object in stacking order, embedded images inline as data: URIs
// (streamed from the document's spool), and the swatches as one-stop gradients in <defs> (the
// way drawing programs keep a palette in SVG). Only what is inert goes out (SvgInert.h).
void WriteSvg(std::ostream& svg, const draftel::Document& document);

// ExportSvg writes WriteSvg(document) to the file `out`, opened once; a link at that name is
// followed only in a folder that nobody but the super-user and the caller can write. False,
// with the reason in error, when the file cannot be written (a file the export made is then
// removed again).
bool ExportSvg(const draftel::Document& document, const std::string& out, std::string& error);

// MediaTypeOf guesses an image's media type from its file name ("image/png" for "a.PNG");
// "application/octet-stream" when the extension is unknown.
std::string MediaTypeOf(const std::string& file);

// Base64 returns the standard base64 text of bytes, padded with "=".
std::string Base64(const std::string& bytes);

#endif
