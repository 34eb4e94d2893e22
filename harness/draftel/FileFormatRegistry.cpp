/*
 * Keeps the list of file formats a host knows, together with the built-in plug-ins that run its
 * own importers. Importer factories gather in one process-wide list, and constructing a registry
 * turns each into a plug-in plus a format that it owns. Further formats join through add. A "go"
 * message to such a plug-in resolves the path and hands it with the current document to the
 * Importer. Formats and plug-ins sit behind unique_ptr because their addresses serve as handles
 * and owner links, which must survive growth of the vectors.
 */
#include "FileFormatRegistry.h"

#include "Host.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace draftel {

namespace {

// The list is a function-local static, built on first use, so a factory can register during static
// initialisation whatever order the source files are initialised in.
std::vector<ImporterFactory>& Factories() {
    static std::vector<ImporterFactory> factories;
    return factories;
}

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char holds for non-ASCII bytes where char is signed.
std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A dot counts only after the last slash: "/x/Art.PNG" gives "png", while "/a.b/file" gives an
// empty string because its dot belongs to the folder.
std::string ExtensionOf(const std::string& path) {
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    return Lower(path.substr(dot + 1));
}

} // namespace

// The constant true lets a namespace-scope variable do the registering in its initialiser. A
// registry reads the list once, when constructed, so a factory added later does not reach it.
bool RegisterImporter(ImporterFactory factory) {
    Factories().push_back(factory);
    return true;
}

// The base class is initialised before the members, so importer->name() still sees a valid
// pointer; the move into fImporter comes afterwards.
ImporterPlugin::ImporterPlugin(Host& host, std::unique_ptr<Importer> importer)
    : HostPlugin(importer->name(), std::string()), fHost(host), fImporter(std::move(importer)) {}

ASErr ImporterPlugin::deliver(const char* caller, const char* selector, void* message) {
    // Messages from other callers, such as startup or shutdown, need no work here and are answered
    // with success.
    if (std::strcmp(caller, kDTFileFormatCaller) != 0)
        return kNoErr;
    auto* request = static_cast<DTFileFormatMessage*>(message);
    if (std::strcmp(selector, kDTCheckSelector) == 0)
        return kNoErr;
    if (std::strcmp(selector, kDTGoSelector) != 0)
        return kUnhandledMsgErr;
    // Tested after the check selector, so an importer told to fail still answers a check with
    // success.
    if (failure)
        return failure;
    Document* document = fHost.currentDocument();
    if (!document)
        return kNoDocumentErr;
    const std::string* path = fHost.pathOf(request->filePath);
    if (!path)
        return kBadParameterErr;
    return fImporter->read(fHost, *document, *path, request->option);
}

FileFormatRegistry::FileFormatRegistry(Host& host) {
    for (ImporterFactory factory : Factories()) {
        auto plugin = std::make_unique<ImporterPlugin>(host, factory());
        FileFormat format;
        format.owner = plugin.get();
        format.name = plugin->importer().name();
        format.title = format.name;
        format.extension = Lower(plugin->importer().extension());
        format.options = plugin->importer().options();
        add(format);
        // Moving the unique_ptr leaves the plug-in at the same address, so the owner pointer
        // already stored in the format stays correct.
        fImporters.push_back(std::move(plugin));
    }
}

// Lowers the extension so that matching can compare it directly with the lowered one of a path.
// The returned reference holds until the format is removed, however many are added after it.
FileFormat& FileFormatRegistry::add(FileFormat format) {
    format.extension = Lower(format.extension);
    fFormats.push_back(std::make_unique<FileFormat>(std::move(format)));
    return *fFormats.back();
}

FileFormat* FileFormatRegistry::find(DTFileFormatHandle handle) const {
    // Only addresses are compared; the handle is not dereferenced, so an unknown value just finds
    // nothing.
    for (const auto& format : fFormats) {
        if (format->handle() == handle)
            return format.get();
    }
    return nullptr;
}

FileFormat* FileFormatRegistry::findByName(const std::string& name) const {
    for (const auto& format : fFormats) {
        if (format->name == name)
            return format.get();
    }
    return nullptr;
}

std::vector<FileFormat*> FileFormatRegistry::matching(const std::string& path,
                                                      int32_t options) const {
    std::vector<FileFormat*> found;
    std::string extension = ExtensionOf(path);
    for (const auto& format : fFormats) {
        // All requested flags must be present: for options 5 a format with 7 qualifies and one
        // with 4 does not, while options 0 leaves the extension as the only test. A path without
        // an extension matches nothing, not even a format whose own extension is empty.
        if (!extension.empty() && format->extension == extension &&
            (format->options & options) == options)
            found.push_back(format.get());
    }
    return found;
}

std::vector<FileFormat*> FileFormatRegistry::formats() const {
    std::vector<FileFormat*> all;
    for (const auto& format : fFormats)
        all.push_back(format.get());
    return all;
}

ImporterPlugin* FileFormatRegistry::importerPlugin(const std::string& name) const {
    for (const auto& plugin : fImporters) {
        if (plugin->importer().name() == name)
            return plugin.get();
    }
    return nullptr;
}

bool FileFormatRegistry::removeImporter(const std::string& name) {
    ImporterPlugin* plugin = importerPlugin(name);
    if (!plugin)
        return false;
    // Formats go first because they point to their owner without owning it; erasing the plug-in
    // alone would leave those pointers dangling.
    removeFormatsOf(plugin);
    fImporters.erase(std::remove_if(fImporters.begin(), fImporters.end(),
                                    [plugin](const auto& p) { return p.get() == plugin; }),
                     fImporters.end());
    return true;
}

bool FileFormatRegistry::failImporter(const std::string& name, ASErr code) {
    ImporterPlugin* plugin = importerPlugin(name);
    if (!plugin)
        return false;
    plugin->failure = code;
    return true;
}

void FileFormatRegistry::removeFormatsOf(const HostPlugin* owner) {
    fFormats.erase(std::remove_if(fFormats.begin(), fFormats.end(),
                                  [owner](const auto& f) { return f->owner == owner; }),
                   fFormats.end());
}

} // namespace draftel
