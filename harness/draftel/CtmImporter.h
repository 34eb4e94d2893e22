#ifndef DRAFTEL_CTMIMPORTER_H
#define DRAFTEL_CTMIMPORTER_H

#include "Importer.h"

namespace draftel {

// CtmImporter is the host's reader of colour themes (".ctm"): an XML document whose root
// <colortheme> holds <swatch name="..." rgb="#rrggbb"/> elements, each of which is appended to
// the current document's swatch list. The file is read with expat behind the XML guard (16 MiB,
// a few hundred levels of nesting). It serves importing styles (flag 16), with or without
// reading.
class CtmImporter : public Importer {
public:
    // name is "Vumos Colour Theme".
    std::string name() const override;
    // extension is "ctm".
    std::string extension() const override;
    // options are kFileFormatRead | kFileFormatImportStyles.
    int32_t options() const override;
    // read appends the theme's swatches to `document`. A file that cannot be read, is not a
    // regular file, is over the guard's limits, is not well-formed, has an internal subset
    // (where entities are declared), has another root, or has a swatch without a name or a
    // six-digit colour adds nothing and gives 'CANT'.
    ASErr read(Host& host, Document& document, const std::string& path, int32_t options) override;
};

} // namespace draftel

#endif
