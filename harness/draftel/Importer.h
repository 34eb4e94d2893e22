#ifndef DRAFTEL_IMPORTER_H
#define DRAFTEL_IMPORTER_H

#include "sdk/DraftelTypes.h"

#include <memory>
#include <string>

namespace draftel {

class Document;
class Host;

// Importer is one of the host's own file formats. Every registered importer becomes a format of
// every Host, owned by a built-in plug-in: other plug-ins find it with the file-format suite's
// FindMatchingFileFormats (by extension and option flags) and send it "DT File Format"/"DT Go"
// through the interface suite; the host then calls read() for the current document.
//
// To add one, define a class derived from Importer in its own source file of this folder and
// register it there with DRAFTEL_REGISTER_IMPORTER(ClassName); nothing else needs to change.
class Importer {
public:
    virtual ~Importer() = default;

    // name is the format's name, unique among importers (tests use it to remove or fail one).
    virtual std::string name() const = 0;

    // extension is the file extension served, without the dot, compared case-insensitively.
    virtual std::string extension() const = 0;

    // options are the file-format flags served (kFileFormatRead, kFileFormatImportArt, ...); a
    // request matches when it asks for no flag outside them.
    virtual int32_t options() const = 0;

    // read reads the file at the local path `path` into `document` and returns 0 or an error
    // code; `options` are the flags of the request.
    virtual ASErr read(Host& host, Document& document, const std::string& path,
                       int32_t options) = 0;
};

// ImporterFactory makes a fresh importer for a new Host.
typedef std::unique_ptr<Importer> (*ImporterFactory)();

// RegisterImporter adds `factory` to the importers every Host starts with; it returns true so
// that it can initialise a static flag.
bool RegisterImporter(ImporterFactory factory);

} // namespace draftel

// DRAFTEL_REGISTER_IMPORTER registers the Importer subclass `Class` from its own source file.
#define DRAFTEL_REGISTER_IMPORTER(Class)                                                           \
    namespace {                                                                                    \
    const bool kRegistered##Class = ::draftel::RegisterImporter(                                   \
        []() -> std::unique_ptr<::draftel::Importer> { return std::make_unique<Class>(); });       \
    }

#endif
