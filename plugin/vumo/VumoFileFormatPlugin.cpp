#include "VumoFileFormatPlugin.h"

#include "DtError.h"
#include "DtPStr.h"
#include "DtUnicodeString.h"
#include "Suites.h"

#include <cstring>
#include <exception>

namespace {

const char kFormatTitle[] = "Orvex Vumo File";
const char kFormatExtension[] = "vumo";
const char kFormatName[] = "com.orvex.vumos.document";
constexpr uint32_t kFormatFileType = static_cast<uint32_t>(dtFourCC("VUMO"));
constexpr int32_t kRegistrationOptions = kFileFormatRead;
constexpr unsigned long kPascalLimit = 255;

} // namespace

Plugin* AllocatePlugin(HXPlugin* plugin) {
    return new VumoFileFormatPlugin(plugin);
}

void FixupReload(Plugin* plugin) {
    // The object's memory and fields survived the unload; only its binding to the code of the
    // previous load is stale. The reload constructor sets nothing but that binding.
    new (plugin) VumoFileFormatPlugin(VumoFileFormatPlugin::ReloadTag());
}

VumoFileFormatPlugin::VumoFileFormatPlugin(HXPlugin* plugin)
    : Plugin(plugin), fFileFormat(nullptr) {
    std::strncpy(fName, "VumoFileFormat", sizeof(fName));
}

VumoFileFormatPlugin::~VumoFileFormatPlugin() = default;

ASErr VumoFileFormatPlugin::StartupPlugin(HXInterfaceMessage* message) {
    ASErr error = Plugin::StartupPlugin(message);
    if (error)
        return error;

    (void)sHXAccess->AcquireAccess(message->d.self, &fAccessRef);

    char title[256] = {};
    std::strncpy(title, kFormatTitle, sizeof(title) - 1);
    CStrToPStr(title, sizeof(title));

    DTFileFormatData data = {};
    data.type = kFormatFileType;
    data.title = reinterpret_cast<const unsigned char*>(title);
    data.titleOrder = 0;
    data.extension = kFormatExtension;
    error = sDTFileFormat->AddFileFormat(message->d.self, kFormatName, &data, kRegistrationOptions,
                                         &fFileFormat, 0);
    if (error && fAccessRef) {
        // The object is deleted without a shut-down; a reference left held would keep the
        // plug-in loaded for good.
        (void)sHXAccess->ReleaseAccess(fAccessRef);
        fAccessRef = nullptr;
    }
    return error;
}

ASErr VumoFileFormatPlugin::ShutdownPlugin(HXInterfaceMessage*) {
    if (sHXAccess && fAccessRef)
        (void)sHXAccess->ReleaseAccess(fAccessRef);
    fAccessRef = nullptr;
    return kNoErr;
}

ASErr VumoFileFormatPlugin::Message(char* caller, char* selector, void* message) {
    ASErr result = kNoErr;
    try {
        result = Plugin::Message(caller, selector, message);
    } catch (const dt::Error& error) {
        result = error.code();
    } catch (...) {
        ReportError(kCantHappenErr, caller, selector, message);
        return kCantHappenErr;
    }
    if (result == kNoErr || result == kUnhandledMsgErr)
        return kNoErr;
    ReportError(result, caller, selector, message);
    return result;
}

void VumoFileFormatPlugin::CStrToPStr(char* text, unsigned long size) {
    if (size == 0)
        return;
    dt::UnicodeString string(text, kDTPlatformEncoding);
    dt::PStr buffer(reinterpret_cast<unsigned char*>(text));
    unsigned long limit = size - 1 < kPascalLimit ? size - 1 : kPascalLimit;
    (void)string.getToBuffer(buffer, limit, kDTUTF8Encoding);
}
