#ifndef DRAFTEL_HOSTPLUGIN_H
#define DRAFTEL_HOSTPLUGIN_H

#include "StringLists.h"
#include "sdk/DraftelMessages.h"

#include <stdexcept>
#include <string>

namespace draftel {

// HostError reports a failure of the host itself (a bundle that cannot be loaded, a misuse of
// the host's own interface); plug-in results are codes, never HostErrors.
class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// HostPlugin is one plug-in as the host knows it: its reference (the HXPlugin* that plug-ins
// pass back), the globals pointer the host keeps between calls, its name and string lists.
class HostPlugin {
public:
    // HostPlugin carries `name` until the plug-in names itself; `bundle` may be empty.
    HostPlugin(std::string name, std::string bundle);
    virtual ~HostPlugin() = default;

    HostPlugin(const HostPlugin&) = delete;
    HostPlugin& operator=(const HostPlugin&) = delete;

    // ref returns the reference that identifies this plug-in in suite calls and messages.
    HXPlugin* ref() { return reinterpret_cast<HXPlugin*>(this); }

    // deliver hands a message whose header the host has filled to the plug-in and returns the
    // plug-in's result.
    virtual ASErr deliver(const char* caller, const char* selector, void* message) = 0;

    // name returns the name the plug-in gave itself ("HX Plug-ins Suite"), else the bundle's.
    const std::string& name() const { return fName; }
    void setName(const std::string& name) { fName = name; }

    // bundle returns the bundle folder, empty for built-in plug-ins.
    const std::string& bundle() const { return fBundle; }

    // globals is the plug-in's globals pointer, kept between calls.
    void* globals = nullptr;

    // accessReferences counts the access references the plug-in holds ("HX Access Suite").
    int accessReferences = 0;

    // stringLists reads the bundle's string-list resources.
    StringLists& stringLists() { return fStringLists; }

private:
    std::string fName;
    std::string fBundle;
    StringLists fStringLists;
};

// LoadedPlugin is a plug-in bundle whose shared object Contents/Linux/*.so the host opens with
// dlopen and whose PluginMain receives every message.
class LoadedPlugin : public HostPlugin {
public:
    // LoadedPlugin opens the bundle's code; HostError when there is no shared object or it has
    // no PluginMain.
    explicit LoadedPlugin(const std::string& bundle);

    // ~LoadedPlugin closes the code.
    ~LoadedPlugin() override;

    ASErr deliver(const char* caller, const char* selector, void* message) override;

    // isLoaded tells whether the code is open.
    bool isLoaded() const { return fHandle != nullptr; }

    // openCode and closeCode load and unload the shared object; the plug-in's object survives in
    // `globals`. openCode throws HostError like the constructor.
    void openCode();
    void closeCode();

    // symbol resolves another symbol of the shared object (null when absent or unloaded).
    void* symbol(const char* name) const;

    // library returns the path of the shared object.
    const std::string& library() const { return fLibrary; }

private:
    std::string fLibrary;
    void* fHandle = nullptr;
    PluginMainProc fMain = nullptr;
};

} // namespace draftel

#endif
