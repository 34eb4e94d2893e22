#ifndef DRAFTEL_KVXIMPORTER_H
#define DRAFTEL_KVXIMPORTER_H

#include "Importer.h"

namespace draftel {

// KvxImporter is the host's reader of vector artwork files (".kvx"), which are SVG documents.
// Every child element of the root <svg> except title, desc and metadata becomes one art object
// of the current document, keeping its element name, attributes and inner markup; the root's
// attributes become the document's artboard. An <image> element becomes a placed object linked
// to the file its href names (resolved against the artwork's folder, which also bounds what
// embedding it may read), or, when the href holds inline data, an embedded raster object. The
// file is read with expat behind the XML guard (256 MiB, a few hundred levels of nesting). It
// serves reading and importing art (flags 9).
class KvxImporter : public Importer {
public:
    // name is "Vumos Artwork".
    std::string name() const override;
    // extension is "kvx".
    std::string extension() const override;
    // options are kFileFormatRead | kFileFormatImportArt.
    int32_t options() const override;
    // read adds the artwork's objects to `document` on top of what it holds. A file that cannot
    // be read, is not a regular file, is over the guard's limits, is not well-formed, has an
    // internal subset (where entities are declared) or whose root is not <svg> adds nothing and
    // gives 'CANT'.
    ASErr read(Host& host, Document& document, const std::string& path, int32_t options) override;
};

} // namespace draftel

#endif
