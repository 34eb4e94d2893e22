// PluginMain: the one entry point of the plug-in. It creates and deletes the plug-in object
// around start-up and shut-down, hands reloads to the object, dispatches every other message
// and turns non-zero results into alerts. No exception leaves it.

#include "Plugin.h"
#include "PluginFactory.h"
#include "Suites.h"

#include "DtError.h"

#include <cstdio>
#include <cstring>

namespace {

// CodeOfCurrentException turns the exception being handled into a host code: a dt::Error gives
// its code, anything else 'CANT'.
ASErr CodeOfCurrentException() {
    try {
        throw;
    } catch (const dt::Error& error) {
        return error.code() ? error.code() : kCantHappenErr;
    } catch (...) {
        return kCantHappenErr;
    }
}

// Dispatch runs step 3 of the entry point for a live object.
ASErr Dispatch(Plugin* plugin, char* caller, char* selector, void* message) {
    if (Plugin::IsReloadMsg(caller, selector)) {
        FixupReload(plugin);
        return plugin->ReloadPlugin(static_cast<HXAccessMessage*>(message));
    }
    if (!plugin->HasSuiteTable())
        return kNoErr; // unloaded: nothing may run until the reload
    ASErr error = plugin->Message(caller, selector, message);
    if (error == kUnhandledMsgErr) {
        std::fprintf(stderr, "Warning: Unhandled plugin message: caller \"%s\" selector \"%s\"\n",
                     caller, selector);
        error = kNoErr;
    }
    return error;
}

} // namespace

extern "C" __attribute__((visibility("default"))) ASErr PluginMain(char* caller, char* selector,
                                                                   void* message) {
    auto* header = static_cast<HXMessageData*>(message);
    sHXBasic = header->basic;
    auto* plugin = static_cast<Plugin*>(header->globals);
    ASErr error = kNoErr;
    bool deleteOnFailure = false;

    try {
        const bool isInterface = std::strcmp(caller, kHXInterfaceCaller) == 0;
        if (isInterface && std::strcmp(selector, kHXInterfaceStartupSelector) == 0) {
            deleteOnFailure = true;
            plugin = AllocatePlugin(header->self);
            if (!plugin) {
                error = kOutOfMemoryErr;
            } else {
                header->globals = plugin;
                error = plugin->StartupPlugin(static_cast<HXInterfaceMessage*>(message));
                if (error) {
                    delete plugin;
                    plugin = nullptr;
                    header->globals = nullptr;
                }
            }
        } else if (isInterface && std::strcmp(selector, kHXInterfaceShutdownSelector) == 0) {
            if (!plugin)
                return kNoErr;
            deleteOnFailure = true;
            error = plugin->ShutdownPlugin(static_cast<HXInterfaceMessage*>(message));
            delete plugin;
            plugin = nullptr;
            header->globals = nullptr;
        } else {
            if (!plugin)
                return kNoErr;
            error = Dispatch(plugin, caller, selector, message);
        }
    } catch (...) {
        // A handler of a plug-in that does not map its own exceptions; the host must never see
        // one.
        error = CodeOfCurrentException();
        if (deleteOnFailure && plugin) {
            delete plugin;
            plugin = nullptr;
            header->globals = nullptr;
        }
    }

    if (error == kNoErr)
        return kNoErr;
    if (plugin)
        plugin->ReportError(error, caller, selector, message);
    else
        Plugin::DefaultError(header->self, error);
    return error;
}
