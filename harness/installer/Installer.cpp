#include "Installer.h"

#include <climits>
#include <dlfcn.h>
#include <unistd.h>

namespace orvex::installer {
namespace {

// The hook's log callback is a plain function without a context word, so the sink of the call
// in progress is kept here. The installer calls its hook from one thread.
const LogSink* gCurrentSink = nullptr;

extern "C" void forwardLogLine(const char* line) {
    if (gCurrentSink && *gCurrentSink)
        (*gCurrentSink)(line);
}

// SinkScope installs a sink for the duration of one hook call.
struct SinkScope {
    const LogSink* previous;
    explicit SinkScope(const LogSink* sink) : previous(gCurrentSink) { gCurrentSink = sink; }
    ~SinkScope() { gCurrentSink = previous; }
};

} // namespace

const uint32_t kPhaseOrder[5] = {kKXEntrySessionOpen, kKXEntryPreSystemCheck, kKXEntryPrePayload,
                                 kKXEntryPostPayload, kKXEntrySessionClose};

HookLibrary::~HookLibrary() {
    if (fHandle)
        dlclose(fHandle);
}

bool HookLibrary::load(const std::string& path, std::string& error) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error = why ? why : "cannot load " + path;
        return false;
    }
    auto init =
        reinterpret_cast<int32_t (*)(void*)>(dlsym(handle, "KXInstallerCustomHookInitSession"));
    auto close =
        reinterpret_cast<int32_t (*)(void*)>(dlsym(handle, "KXInstallerCustomHookCloseSession"));
    auto proc =
        reinterpret_cast<int32_t (*)(const KXPropertyPair*, uint32_t, int32_t, uintptr_t,
                                     KXLogCallback)>(dlsym(handle, "KXInstallerCustomHookProc"));
    if (!init || !close || !proc) {
        error = path + ": the hook's entry points are missing";
        dlclose(handle);
        return false;
    }
    if (fHandle)
        dlclose(fHandle);
    fHandle = handle;
    fInit = init;
    fClose = close;
    fProc = proc;
    return true;
}

void* HookLibrary::symbol(const char* name) const {
    return fHandle ? dlsym(fHandle, name) : nullptr;
}

int32_t HookLibrary::callProc(const KXPropertyPair* propertyMap, uint32_t entryMode,
                              int32_t installMode, const LogSink* sink) const {
    SinkScope scope(sink);
    // The context word is the installer's own; this installer passes its process id.
    return fProc(propertyMap, entryMode, installMode, static_cast<uintptr_t>(getpid()),
                 sink ? forwardLogLine : nullptr);
}

int32_t HookLibrary::runMode(InstallMode mode, const Properties& properties, const LogSink* sink,
                             std::vector<int32_t>* results) const {
    const PropertyMap map(properties);
    int32_t first = 0;
    auto note = [&](int32_t result) {
        if (results)
            results->push_back(result);
        if (first == 0)
            first = result;
    };
    note(fInit(nullptr));
    for (uint32_t entryMode : kPhaseOrder)
        note(callProc(map.pairs(), entryMode, static_cast<int32_t>(mode), sink));
    note(fClose(nullptr));
    return first;
}

PropertyMap::PropertyMap(const Properties& properties) : fProperties(properties) {
    for (const auto& property : fProperties)
        fPairs.push_back({property.first.c_str(), property.second.c_str()});
    fPairs.push_back({nullptr, nullptr});
}

std::string defaultHookPath() {
    char buffer[PATH_MAX];
    ssize_t got = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (got <= 0)
        return "TactylPlugin.so";
    std::string exe(buffer, static_cast<size_t>(got));
    std::string::size_type slash = exe.rfind('/');
    std::string folder = slash == std::string::npos ? "." : exe.substr(0, slash);
    return folder + "/../lib/TactylPlugin.so";
}

} // namespace orvex::installer
