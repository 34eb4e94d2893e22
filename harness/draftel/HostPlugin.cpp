/*
 * Finds the shared object inside a plug-in bundle, opens it and passes messages to its entry
 * point. The library handle and entry pointer are set and cleared together, so delivery works only
 * between openCode and closeCode. The globals pointer lives outside the library and therefore
 * outlasts an unload and reload.
 */
#include "HostPlugin.h"

#include <algorithm>
#include <dlfcn.h>
#include <filesystem>
#include <vector>

namespace draftel {

namespace {

std::string BundleName(const std::string& bundle) {
    std::string name = std::filesystem::path(bundle).filename().string();
    // A trailing slash leaves the filename empty: "/p/Foo.plug/" takes "Foo.plug" from the parent
    // path, giving "Foo".
    if (name.empty())
        name = std::filesystem::path(bundle).parent_path().filename().string();
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string FindLibrary(const std::string& bundle) {
    std::filesystem::path folder = std::filesystem::path(bundle) / "Contents" / "Linux";
    std::vector<std::string> found;
    std::error_code error;
    // With the error code overload, a missing folder yields no items and ends in the HostError
    // below.
    for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
        if (item.path().extension() == ".so")
            found.push_back(item.path().string());
    }
    if (found.empty())
        throw HostError("no shared object in " + folder.string());
    // Directory order is unspecified; sorting makes the choice repeatable when several libraries
    // exist.
    std::sort(found.begin(), found.end());
    return found.front();
}

} // namespace

HostPlugin::HostPlugin(std::string name, std::string bundle)
    : fName(std::move(name)), fBundle(bundle), fStringLists(bundle) {}

LoadedPlugin::LoadedPlugin(const std::string& bundle)
    : HostPlugin(BundleName(bundle), bundle), fLibrary(FindLibrary(bundle)) {
    openCode();
}

LoadedPlugin::~LoadedPlugin() {
    closeCode();
}

void LoadedPlugin::openCode() {
    if (fHandle)
        return;
    void* handle = dlopen(fLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw HostError("cannot load " + fLibrary + ": " + dlerror());
    auto main = reinterpret_cast<PluginMainProc>(dlsym(handle, kPluginMainName));
    if (!main) {
        // fHandle is not set yet, so closeCode could not release this handle later.
        dlclose(handle);
        throw HostError(fLibrary + " has no " kPluginMainName);
    }
    fHandle = handle;
    fMain = main;
}

void LoadedPlugin::closeCode() {
    if (!fHandle)
        return;
    dlclose(fHandle);
    fHandle = nullptr;
    fMain = nullptr;
}

void* LoadedPlugin::symbol(const char* name) const {
    return fHandle ? dlsym(fHandle, name) : nullptr;
}

ASErr LoadedPlugin::deliver(const char* caller, const char* selector, void* message) {
    if (!fMain)
        throw HostError(name() + " is not loaded");
    // PluginMain takes writable strings; hand it copies so that it can never change the host's.
    std::string callerCopy = caller;
    std::string selectorCopy = selector;
    auto* header = static_cast<HXMessageData*>(message);
    header->globals = globals;
    ASErr result = fMain(&callerCopy[0], &selectorCopy[0], message);
    // Taken back whatever the result code, so a pointer the plug-in sets or clears reaches the
    // next message.
    globals = header->globals;
    return result;
}

} // namespace draftel
