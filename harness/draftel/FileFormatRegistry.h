#ifndef DRAFTEL_FILEFORMATREGISTRY_H
#define DRAFTEL_FILEFORMATREGISTRY_H

#include "HostPlugin.h"
#include "Importer.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace draftel {

class Host;

// FileFormat is one registered format: its owner (a loaded plug-in or the built-in plug-in of an
// importer), name, registration record and option flags.
struct FileFormat {
    HostPlugin* owner = nullptr;
    std::string name;
    uint32_t type = 0;
    std::string title;
    int32_t titleOrder = 0;
    std::string extension;
    int32_t options = 0;

    // handle returns the reference plug-ins use for this format.
    DTFileFormatHandle handle() { return reinterpret_cast<DTFileFormatHandle>(this); }
};

// ImporterPlugin is the built-in plug-in behind one Importer: it answers "DT File Format"/"DT Go"
// by reading the message's file into the current document.
class ImporterPlugin : public HostPlugin {
public:
    ImporterPlugin(Host& host, std::unique_ptr<Importer> importer);

    ASErr deliver(const char* caller, const char* selector, void* message) override;

    // importer returns the importer served.
    Importer& importer() { return *fImporter; }

    // failure, when not 0, is returned instead of reading (test knob).
    ASErr failure = kNoErr;

private:
    Host& fHost;
    std::unique_ptr<Importer> fImporter;
};

// FileFormatRegistry holds every format of a Host: those plug-ins register and the host's own
// importers.
class FileFormatRegistry {
public:
    // FileFormatRegistry starts with one format per registered Importer.
    explicit FileFormatRegistry(Host& host);

    // add registers a format and returns it.
    FileFormat& add(FileFormat format);

    // find returns the format behind `handle`, or null when it is not registered.
    FileFormat* find(DTFileFormatHandle handle) const;

    // findByName returns the first format called `name`, or null.
    FileFormat* findByName(const std::string& name) const;

    // matching returns the formats whose extension is that of `path` and that serve every flag
    // of `options`, in registration order.
    std::vector<FileFormat*> matching(const std::string& path, int32_t options) const;

    // formats returns every format in registration order.
    std::vector<FileFormat*> formats() const;

    // importerPlugin returns the built-in plug-in of importer `name`, or null.
    ImporterPlugin* importerPlugin(const std::string& name) const;

    // removeImporter removes importer `name` and its format (test knob); false when absent.
    bool removeImporter(const std::string& name);

    // failImporter makes importer `name` answer `code` instead of reading (0 restores it);
    // false when absent.
    bool failImporter(const std::string& name, ASErr code);

    // failRegistrations makes every later registration through the file-format suite fail with
    // `code` (test knob; 0 restores it).
    void failRegistrations(ASErr code) { fRegistrationFailure = code; }
    ASErr registrationFailure() const { return fRegistrationFailure; }

    // removeFormatsOf removes the formats owned by `owner` (when it goes away).
    void removeFormatsOf(const HostPlugin* owner);

private:
    std::vector<std::unique_ptr<FileFormat>> fFormats;
    std::vector<std::unique_ptr<ImporterPlugin>> fImporters;
    ASErr fRegistrationFailure = kNoErr;
};

} // namespace draftel

#endif
