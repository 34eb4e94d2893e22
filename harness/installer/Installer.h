// Installer: the stand-in for the maker's installer as far as its custom hook sees it. It loads
// the hook library, hands it a property map and a log callback, and calls the hook's entry
// points for every phase of a mode in the installer's order.
#pragma once

#include "sdk/CustomHooks.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace orvex::installer {

// InstallMode: the three ways the installer treats the product (the hook's installMode).
enum class InstallMode { kInstall = 0, kReinstall = 1, kUninstall = 2 };

// Properties: the installer's properties in the order they are passed, e.g. {"mediaPath", ...}.
typedef std::vector<std::pair<std::string, std::string>> Properties;

// LogSink receives each line the hook logs, one call per line, exactly as passed.
typedef std::function<void(const char* line)> LogSink;

// kPhaseOrder: the entry modes in the order the installer runs them: session open,
// pre-system check, pre-payload, post-payload, session close.
extern const uint32_t kPhaseOrder[5];

// HookLibrary is one loaded hook library.
class HookLibrary {
public:
    // HookLibrary starts with no library loaded.
    HookLibrary() = default;
    // ~HookLibrary unloads the library.
    ~HookLibrary();
    HookLibrary(const HookLibrary&) = delete;
    HookLibrary& operator=(const HookLibrary&) = delete;

    // load opens the library at `path` and finds its three entry points; false with `error`
    // when the library or one of them is missing.
    bool load(const std::string& path, std::string& error);

    // symbol returns another exported symbol of the loaded library, or null.
    void* symbol(const char* name) const;

    // callProc calls KXInstallerCustomHookProc once with the given words. A null `sink` passes
    // no log callback; otherwise each line goes to `sink` during the call.
    int32_t callProc(const KXPropertyPair* propertyMap, uint32_t entryMode, int32_t installMode,
                     const LogSink* sink) const;

    // runMode calls KXInstallerCustomHookInitSession, KXInstallerCustomHookProc for each phase of
    // kPhaseOrder with `mode` and a property map built from `properties`, then
    // KXInstallerCustomHookCloseSession. Each call's result is appended to `results` when given.
    // Returns 0 when every call returned 0, else the first non-zero result.
    int32_t runMode(InstallMode mode, const Properties& properties, const LogSink* sink,
                    std::vector<int32_t>* results = nullptr) const;

private:
    void* fHandle = nullptr;
    int32_t (*fInit)(void*) = nullptr;
    int32_t (*fClose)(void*) = nullptr;
    int32_t (*fProc)(const KXPropertyPair*, uint32_t, int32_t, uintptr_t, KXLogCallback) = nullptr;
};

// PropertyMap owns the strings and the null-terminated pair array of a property map.
class PropertyMap {
public:
    // PropertyMap copies `properties` into a map that ends with a pair whose name is null.
    explicit PropertyMap(const Properties& properties);
    PropertyMap(const PropertyMap&) = delete;
    PropertyMap& operator=(const PropertyMap&) = delete;
    // pairs returns the first pair; valid as long as this object lives.
    const KXPropertyPair* pairs() const { return fPairs.data(); }

private:
    Properties fProperties;
    std::vector<KXPropertyPair> fPairs;
};

// defaultHookPath returns the hook library next to the running program's folder:
// "<folder of the executable>/../lib/TactylPlugin.so".
std::string defaultHookPath();

} // namespace orvex::installer
