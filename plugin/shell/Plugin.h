#ifndef ORVEX_SHELL_PLUGIN_H
#define ORVEX_SHELL_PLUGIN_H

#include "sdk/DraftelMessages.h"

#include <cstddef>
#include <ctime>

class Suites;

// Codes that the shell produces or treats specially.
enum : ASErr {
    kPurgedSomethingErr = dtFourCC("pFls"), // answer to a purge that released something
};

// Plugin is the base of the plug-in object: one virtual operation per host message, each with
// a default result, and the life cycle (start-up, unload, reload, shut-down) around the suite
// table. The object's memory comes from the host, so it survives an unload of the code in the
// host's globals pointer. The declaration order of the virtual operations is the slot order.
class Plugin {
public:
    // Plugin starts with the name "Plugin", no suite table, no lock and repeat suppression of 5
    // seconds.
    explicit Plugin(HXPlugin* plugin);

    // ~Plugin destroys the suite table if there is one, releasing the suites.
    virtual ~Plugin();

    // ReportError shows `error` through DefaultError unless it is on the silent list or is the
    // code last shown less than fRepeatWindow seconds ago.
    virtual void ReportError(ASErr error, char* caller, char* selector, void* message);

    // LockPlugin nests: the first lock takes an access reference so that the host keeps the
    // plug-in loaded, the last unlock releases it. It returns 0.
    virtual ASErr LockPlugin(unsigned char lock);

    // StartupPlugin acquires the suites, hands the name to the host and subscribes to the
    // application-started notification; it returns 0 or the first failure's code.
    virtual ASErr StartupPlugin(HXInterfaceMessage* message);

    // PostStartupPlugin runs when the application has started; the base returns 0.
    virtual ASErr PostStartupPlugin();

    // ShutdownPlugin destroys the suite table; it returns 0.
    virtual ASErr ShutdownPlugin(HXInterfaceMessage* message);

    // UnloadPlugin empties the tables and destroys the suite table; the object stays alive.
    virtual ASErr UnloadPlugin(HXAccessMessage* message);

    // ReloadPlugin acquires the suites again after an unload; 0, '!MEM' or the suite's code.
    virtual ASErr ReloadPlugin(HXAccessMessage* message);

    // AcquireProperty and ReleaseProperty answer property requests; the base returns '!MSG'.
    virtual ASErr AcquireProperty(HXPropertiesMessage* message);
    virtual ASErr ReleaseProperty(HXPropertiesMessage* message);

    // GetPluginName copies at most `len` characters of the name into `name` (which holds len + 1
    // bytes), terminates the copy and returns the full length of the name.
    virtual size_t GetPluginName(char* name, unsigned int len);

    // About shows the two texts of string list 16600 in the host's about box; it returns 0.
    virtual ASErr About(HXInterfaceMessage* message);

    // Purge releases what the plug-in can spare; true when something was released. The base
    // releases nothing.
    virtual bool Purge();

    // Message routes a caller/selector pair to its operation and returns the operation's
    // result, '!MSG' when nothing matches.
    virtual ASErr Message(char* caller, char* selector, void* message);

    // SetGlobal, AllocateSuiteTables, FillSuiteTables and EmptySuiteTables are hooks for
    // plug-ins with globals or suite tables of their own; the base does nothing and returns 0.
    virtual ASErr SetGlobal(Plugin* plugin);
    virtual ASErr AllocateSuiteTables();
    virtual ASErr FillSuiteTables();
    virtual ASErr EmptySuiteTables();

    // AcquireOptionalSuites asks the suite table, if any, to retry the optional suites.
    virtual void AcquireOptionalSuites();

    // Notify handles "DT Notifier"/"DT Notify"; the base returns 0.
    virtual ASErr Notify(DTNotifierMessage* message);

    // The handlers below answer one host message each. The base results are '!MSG' (not
    // handled) except GoAction, ReselectTool, DecreaseDiameter and IncreaseDiameter, which
    // return 0.
    virtual ASErr GoAction(DTActionMessage* message);
    virtual ASErr GoMenuItem(DTMenuMessage* message);
    virtual ASErr UpdateMenuItem(DTMenuMessage* message);
    virtual ASErr GetFilterParameters(DTFilterMessage* message);
    virtual ASErr GoFilter(DTFilterMessage* message);
    virtual ASErr PluginGroupNotify(DTPluginGroupMessage* message);
    virtual ASErr PluginGroupUpdate(DTPluginGroupMessage* message);
    virtual ASErr GetFileFormatParameters(DTFileFormatMessage* message);
    virtual ASErr GoFileFormat(DTFileFormatMessage* message);
    virtual ASErr CheckFileFormat(DTFileFormatMessage* message);
    virtual ASErr FileFormatUpdate(DTFileFormatMessage* message);
    virtual ASErr SetFileFormatParameters(DTActionMessage* message);
    virtual ASErr EditTool(DTToolMessage* message);
    virtual ASErr TrackToolCursor(DTToolMessage* message);
    virtual ASErr ToolMouseDown(DTToolMessage* message);
    virtual ASErr ToolMouseDrag(DTToolMessage* message);
    virtual ASErr ToolMouseUp(DTToolMessage* message);
    virtual ASErr SelectTool(DTToolMessage* message);
    virtual ASErr DeselectTool(DTToolMessage* message);
    virtual ASErr ReselectTool(DTToolMessage* message);
    virtual ASErr DecreaseDiameter(DTToolMessage* message);
    virtual ASErr IncreaseDiameter(DTToolMessage* message);
    virtual ASErr EditLiveEffectParameters(DTLiveEffectMessage* message);
    virtual ASErr GoLiveEffect(DTLiveEffectMessage* message);
    virtual ASErr LiveEffectInterpolate(DTLiveEffectMessage* message);
    virtual ASErr LiveEffectGetInputType(DTLiveEffectMessage* message);
    virtual ASErr LiveEffectConvertColorSpace(DTLiveEffectMessage* message);
    virtual ASErr LiveEffectScaleParameters(DTLiveEffectMessage* message);
    virtual ASErr LiveEffectAdjustColors(DTLiveEffectMessage* message);
    virtual ASErr LiveEffectHandleMerge(DTLiveEffectMessage* message);
    virtual ASErr GoTimer(DTTimerMessage* message);
    virtual ASErr GoClipboard(DTClipboardMessage* message);
    virtual ASErr CanCopyClipboard(DTClipboardMessage* message);
    virtual ASErr CloneClipboard(DTClipboardMessage* message);
    virtual ASErr DisposeClipboard(DTClipboardMessage* message);
    virtual ASErr WorkspaceWrite(DTWorkspaceMessage* message);
    virtual ASErr WorkspaceRestore(DTWorkspaceMessage* message);
    virtual ASErr WorkspaceDefault(DTWorkspaceMessage* message);

    // IsReloadMsg is true for caller "HX Access" with selector "Reload".
    static bool IsReloadMsg(const char* caller, const char* selector);

    // FilterError is true for the codes that are never shown to the user.
    static bool FilterError(ASErr error);

    // DefaultError looks `error` up in string list 16050 and shows its message in an alert,
    // unless the code is silent, the dialog manager is unavailable or the list has no text.
    static void DefaultError(HXPlugin* plugin, ASErr error);

    // HasSuiteTable tells PluginMain whether messages may be dispatched (false after an unload).
    bool HasSuiteTable() const { return fSuiteTable != nullptr; }

    // operator new and operator delete take the object's memory from the host's basic suite;
    // new yields null when the host refuses. Placement new serves FixupReload, which re-binds
    // memory that the host kept.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

protected:
    // ReloadTag selects the constructors that FixupReload uses to re-bind a surviving object
    // to freshly loaded code: they set nothing, so every field keeps its value.
    struct ReloadTag {};
    explicit Plugin(ReloadTag) {}

    HXPlugin* fHostPlugin;
    char fName[256];
    Suites* fSuiteTable;
    int32_t fLockDepth;
    HXAccessRef fAccessRef;
    ASErr fLastReportedError;
    int32_t fRepeatWindow;
    unsigned char fSuppressRepeats;
    std::time_t fLastReportTime;

private:
    ASErr NotifierMessage(char* selector, DTNotifierMessage* message);
    // CreateSuiteTable makes the suite table unless there is one and takes its error; a
    // table that failed is destroyed again.
    ASErr CreateSuiteTable();
    void DestroySuiteTable();
};

#endif
