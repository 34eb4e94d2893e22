// "DT File Format Suite" (the format registry as plug-ins see it) and "HX Interface Suite"
// (messages from one plug-in to another, such as a format plug-in handing a file to one of the
// host's own importers).

#include "Host.h"
#include "HostSuites.h"

namespace draftel {

namespace {

Host* H() {
    return Host::current();
}

// Reads a length-prefixed string: the first byte is the count, so the bytes 3, 'P', 'N', 'G' give
// "PNG". No terminating zero is needed, and null gives an empty string.
std::string PascalText(const unsigned char* text) {
    return text ? std::string(reinterpret_cast<const char*>(text + 1), text[0]) : std::string();
}

// The format handed back is the address of the registry's own entry, not of the local record,
// which is copied in. On an error the caller's handle is left untouched.
ASErr AddFileFormat(HXPlugin* ref, const char* name, const DTFileFormatData* data, int32_t options,
                    DTFileFormatHandle* format, int32_t) {
    HostPlugin* plugin = H() ? H()->plugin(ref) : nullptr;
    if (!plugin || !name || !data || !format)
        return kBadParameterErr;
    if (H()->formats().registrationFailure())
        return H()->formats().registrationFailure();
    FileFormat made;
    made.owner = plugin;
    made.name = name;
    made.type = data->type;
    made.title = PascalText(data->title);
    made.titleOrder = data->titleOrder;
    made.extension = data->extension ? data->extension : "";
    made.options = options;
    *format = H()->formats().add(made).handle();
    return kNoErr;
}

ASErr GetFileFormatPlugin(DTFileFormatHandle handle, HXPlugin** plugin) {
    FileFormat* format = H() ? H()->formats().find(handle) : nullptr;
    if (!format || !plugin)
        return kBadParameterErr;
    *plugin = format->owner->ref();
    return kNoErr;
}

// The count tells how many handles were stored, not how many formats match: with three matches and
// room for two it is 2. A null array is accepted only when maxMatches is 0, and the count is then
// 0.
ASErr FindMatchingFileFormats(int32_t options, const DTFilePathRef* path, int32_t maxMatches,
                              DTFileFormatHandle* formats, int32_t* count) {
    const std::string* text = H() && path && *path ? H()->pathOf(*path) : nullptr;
    if (!text || !count || maxMatches < 0 || (maxMatches > 0 && !formats))
        return kBadParameterErr;
    int32_t stored = 0;
    for (FileFormat* format : H()->formats().matching(*text, options)) {
        if (stored == maxMatches)
            break;
        formats[stored++] = format->handle();
    }
    *count = stored;
    return kNoErr;
}

// Two results are kept apart: the return value tells whether the message could be delivered, and
// `result` receives what the receiver answered. H()->send fills in the header for the receiver, so
// the sender need only set the fields after it.
ASErr SendMessage(HXPlugin* ref, const char* caller, const char* selector, void* message,
                  ASErr* result) {
    HostPlugin* plugin = H() ? H()->plugin(ref) : nullptr;
    if (!plugin || !caller || !selector || !message || !result)
        return kBadParameterErr;
    // The HostError is turned into a code here so that it does not travel through the calling
    // plug-in, which expects an ASErr.
    try {
        *result = H()->send(*plugin, caller, selector, message);
    } catch (const HostError&) {
        return kCantHappenErr; // the receiver's code is not loaded
    }
    return kNoErr;
}

// Fills the same four header fields as Host::send, for a plug-in that wants a ready message
// without sending it through the host.
ASErr SetupMessage(HXPlugin* ref, void* message) {
    HostPlugin* plugin = H() ? H()->plugin(ref) : nullptr;
    if (!plugin || !message)
        return kBadParameterErr;
    auto* header = static_cast<HXMessageData*>(message);
    header->checkWord = kHXMessageCheckWord;
    header->self = plugin->ref();
    header->globals = plugin->globals;
    header->basic = H()->basicSuite();
    return kNoErr;
}

// SetupMessage allocates nothing and only lends pointers, so there is nothing to release; the
// arguments are still checked.
ASErr EmptyMessage(HXPlugin* ref, void* message) {
    if (!H() || !H()->plugin(ref) || !message)
        return kBadParameterErr;
    return kNoErr;
}

// Starting from a zeroed record leaves null in every slot that is not assigned below.
DTFileFormatSuite MakeFormats() {
    DTFileFormatSuite s = {};
    s.AddFileFormat = AddFileFormat;
    FillUnused(s.reserved1_3);
    s.GetFileFormatPlugin = GetFileFormatPlugin;
    FillUnused(s.reserved5_14);
    s.FindMatchingFileFormats = FindMatchingFileFormats;
    return s;
}

const DTFileFormatSuite kFormats = MakeFormats();
// The initialiser is positional, so the functions must stay in the order of the members of
// HXInterfaceSuite.
const HXInterfaceSuite kInterface = {SendMessage, SetupMessage, EmptyMessage};

} // namespace

// The catalog receives addresses, which is why both tables are namespace-scope constants that
// outlive any Host made in main.
void OfferFileFormatSuites(SuiteCatalog& catalog) {
    catalog.offer(kDTFileFormatSuite, kDTFileFormatSuiteVersion, &kFormats);
    catalog.offer(kHXInterfaceSuite, kHXInterfaceSuiteVersion, &kInterface);
}

} // namespace draftel
