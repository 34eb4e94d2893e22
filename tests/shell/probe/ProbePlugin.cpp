// ShellProbe.so: the shell with a plug-in object that is the base Plugin, every operation
// recorded, and a few C entry points through which tests reach what PluginMain alone cannot.

#include "ShellProbe.h"

#include "DtError.h"
#include "DtFilePath.h"
#include "DtUnicodeString.h"
#include "Plugin.h"
#include "PluginClock.h"
#include "PluginFactory.h"
#include "Suites.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Holds the recorded operation names as one NUL-terminated text. It starts empty because static
// storage is zeroed. Record appends to it, and ProbeTakeLog hands it out and empties it.
char gLog[4096];
ASErr gNextResult = 0;
bool gPurgeReleases = false;
std::time_t gFakeTime = 0;

// Appends at the current end, with a space before every name but the first: "About" followed by
// "Purge" gives "About Purge". snprintf gets only the room left, so a full log cuts later names
// short instead of overrunning.
void Record(const char* name) {
    size_t used = std::strlen(gLog);
    std::snprintf(gLog + used, sizeof(gLog) - used, "%s%s", used ? " " : "", name);
}

// The base handler has already run when this is called, because its result is the argument; a set
// code replaces the result, not the work. The code is used once and then cleared. If a base
// handler calls another recorded handler, the inner one takes the code first.
ASErr Result(ASErr base) {
    if (gNextResult == 0)
        return base;
    ASErr result = gNextResult;
    gNextResult = 0;
    return result;
}

std::time_t FakeTime() {
    return gFakeTime;
}

// RecordingPlugin is the base Plugin; each override records its name and returns the base
// result (or the one set by ProbeSetResult).
class RecordingPlugin : public Plugin {
public:
    explicit RecordingPlugin(HXPlugin* plugin) : Plugin(plugin) {}
    // FixupReload uses this constructor to rebuild an object in place, where no HXPlugin is at
    // hand.
    explicit RecordingPlugin(ReloadTag tag) : Plugin(tag) {}

    ASErr UnloadPlugin(HXAccessMessage* m) override {
        Record("UnloadPlugin");
        return Result(Plugin::UnloadPlugin(m));
    }
    ASErr ReloadPlugin(HXAccessMessage* m) override {
        Record("ReloadPlugin");
        return Result(Plugin::ReloadPlugin(m));
    }
    ASErr About(HXInterfaceMessage* m) override {
        Record("About");
        return Result(Plugin::About(m));
    }
    // Returns bool, so it bypasses Result and leaves a code set by ProbeSetResult pending. With
    // gPurgeReleases set, the base Purge is not called at all.
    bool Purge() override {
        Record("Purge");
        return gPurgeReleases || Plugin::Purge();
    }
    ASErr PostStartupPlugin() override {
        Record("PostStartupPlugin");
        return Result(Plugin::PostStartupPlugin());
    }

// Name serves as the method, as the logged text and as the base call, so the three cannot drift
// apart. The override keyword turns a wrong message type into a compile error. The name is logged
// before the base runs, so nested operations follow it in the log.
#define PROBE_OP(Name, Type)                                                                       \
    ASErr Name(Type* m) override {                                                                 \
        Record(#Name);                                                                             \
        return Result(Plugin::Name(m));                                                            \
    }
    // An operation left out of this list would still run in the base class but would be absent
    // from the log.
    PROBE_OP(AcquireProperty, HXPropertiesMessage)
    PROBE_OP(ReleaseProperty, HXPropertiesMessage)
    PROBE_OP(Notify, DTNotifierMessage)
    PROBE_OP(GoAction, DTActionMessage)
    PROBE_OP(GoMenuItem, DTMenuMessage)
    PROBE_OP(UpdateMenuItem, DTMenuMessage)
    PROBE_OP(GetFilterParameters, DTFilterMessage)
    PROBE_OP(GoFilter, DTFilterMessage)
    PROBE_OP(PluginGroupNotify, DTPluginGroupMessage)
    PROBE_OP(PluginGroupUpdate, DTPluginGroupMessage)
    PROBE_OP(GetFileFormatParameters, DTFileFormatMessage)
    PROBE_OP(GoFileFormat, DTFileFormatMessage)
    PROBE_OP(CheckFileFormat, DTFileFormatMessage)
    PROBE_OP(FileFormatUpdate, DTFileFormatMessage)
    PROBE_OP(SetFileFormatParameters, DTActionMessage)
    PROBE_OP(EditTool, DTToolMessage)
    PROBE_OP(TrackToolCursor, DTToolMessage)
    PROBE_OP(ToolMouseDown, DTToolMessage)
    PROBE_OP(ToolMouseDrag, DTToolMessage)
    PROBE_OP(ToolMouseUp, DTToolMessage)
    PROBE_OP(SelectTool, DTToolMessage)
    PROBE_OP(DeselectTool, DTToolMessage)
    PROBE_OP(ReselectTool, DTToolMessage)
    PROBE_OP(DecreaseDiameter, DTToolMessage)
    PROBE_OP(IncreaseDiameter, DTToolMessage)
    PROBE_OP(EditLiveEffectParameters, DTLiveEffectMessage)
    PROBE_OP(GoLiveEffect, DTLiveEffectMessage)
    PROBE_OP(LiveEffectInterpolate, DTLiveEffectMessage)
    PROBE_OP(LiveEffectGetInputType, DTLiveEffectMessage)
    PROBE_OP(LiveEffectConvertColorSpace, DTLiveEffectMessage)
    PROBE_OP(LiveEffectScaleParameters, DTLiveEffectMessage)
    PROBE_OP(LiveEffectAdjustColors, DTLiveEffectMessage)
    PROBE_OP(LiveEffectHandleMerge, DTLiveEffectMessage)
    PROBE_OP(GoTimer, DTTimerMessage)
    PROBE_OP(GoClipboard, DTClipboardMessage)
    PROBE_OP(CanCopyClipboard, DTClipboardMessage)
    PROBE_OP(CloneClipboard, DTClipboardMessage)
    PROBE_OP(DisposeClipboard, DTClipboardMessage)
    PROBE_OP(WorkspaceWrite, DTWorkspaceMessage)
    PROBE_OP(WorkspaceRestore, DTWorkspaceMessage)
    PROBE_OP(WorkspaceDefault, DTWorkspaceMessage)
#undef PROBE_OP

    friend void ::FixupReload(Plugin* plugin);
};

const void* gProbeBasic = nullptr;
const void* gProbeRequired = nullptr;
// Report treats a non-null value here as the optional suite being held.
const void* gProbeOptional = nullptr;
ImportSuite gProbeBasicTable[2];
// Room for the longest layout: required row, marker row, optional row and closing null row.
ImportSuite gProbeImportTable[4];
// Lives from step 0 to step 2 of ProbeOptionalSuites, across separate calls. Run step 2 before
// another step 0, which overwrites the pointer.
Suites* gProbeSuites = nullptr;

// Works without a Suites object too: its own counts then read 0, while the static fAcquiredCount
// is still read and so shows the state after destruction.
void Report(ProbeSuiteResult* out) {
    out->error = gProbeSuites ? gProbeSuites->Error() : 0;
    out->requiredCount = gProbeSuites ? gProbeSuites->RequiredCount() : 0;
    out->optionalTotal = gProbeSuites ? gProbeSuites->OptionalTotal() : 0;
    out->optionalAcquired = gProbeSuites ? gProbeSuites->OptionalAcquired() : 0;
    out->acquiredCount = Suites::fAcquiredCount;
    out->optionalHeld = gProbeOptional != nullptr;
}

} // namespace

Plugin* AllocatePlugin(HXPlugin* plugin) {
    return new RecordingPlugin(plugin);
}

// Placement new constructs over the existing storage: the address stays the same, nothing is
// allocated, and the object gets the virtual table of the library as now loaded. The type must
// match the one AllocatePlugin creates, or the storage may not fit.
void FixupReload(Plugin* plugin) {
    new (plugin) RecordingPlugin(RecordingPlugin::ReloadTag());
}

extern "C" {

// The whole log is cleared even when `size` was too small to take all of it, so the cut-off names
// are lost.
void ProbeTakeLog(char* out, size_t size) {
    std::snprintf(out, size, "%s", gLog);
    gLog[0] = '\0';
}

// A second call before a handler runs replaces the pending code, and 0 cancels it, since Result
// reads 0 as nothing set.
void ProbeSetResult(ASErr code) {
    gNextResult = code;
}

// Stays in force until it is called again with 0, unlike the single-use code of ProbeSetResult.
void ProbeSetPurge(int released) {
    gPurgeReleases = released != 0;
}

void ProbeSetTime(int64_t seconds) {
    gFakeTime = static_cast<std::time_t>(seconds);
    // Zero is a valid fake time; only negative values pass null. FakeTime reads gFakeTime at each
    // call, so later changes take effect at once.
    SetPluginTimeSource(seconds < 0 ? nullptr : FakeTime);
}

// `globals` must be the Plugin pointer itself, since the cast from void* checks nothing. Handlers
// reached this way are virtual and so are logged as usual.
ASErr ProbeMessage(void* globals, const char* caller, const char* selector, void* message) {
    return static_cast<Plugin*>(globals)->Message(const_cast<char*>(caller),
                                                  const_cast<char*>(selector), message);
}

ASErr ProbeLock(void* globals, unsigned char lock) {
    return static_cast<Plugin*>(globals)->LockPlugin(lock);
}

size_t ProbeGetPluginName(void* globals, char* name, unsigned int len) {
    return static_cast<Plugin*>(globals)->GetPluginName(name, len);
}

void ProbeDefaultError(HXPlugin* plugin, ASErr error) {
    Plugin::DefaultError(plugin, error);
}

// Calls the allocation functions directly, because a compiler may leave out the allocation of a
// new expression but not these calls. The result is raw storage with no object in it.
void* ProbeNew(int form, size_t size) {
    switch (form) {
    case 0:
        return ::operator new(size);
    case 1:
        return ::operator new[](size);
    case 2:
        return ::operator new(size, std::nothrow);
    default:
        return ::operator new[](size, std::nothrow);
    }
}

// `form` must be the one given to ProbeNew for this block. A plain delete expression does not
// select the no-throw forms, so they are called by name.
void ProbeDelete(int form, void* block) {
    switch (form) {
    case 0:
        ::operator delete(block);
        break;
    case 1:
        ::operator delete[](block);
        break;
    case 2:
        ::operator delete(block, std::nothrow);
        break;
    default:
        ::operator delete[](block, std::nothrow);
        break;
    }
}

size_t ProbeGetToBuffer(const char* text, unsigned long maxBytes, unsigned char* out,
                        ASErr* error) {
    *error = 0;
    try {
        dt::UnicodeString string(text, kDTPlatformEncoding);
        // `out` receives a length byte and then the text, so it needs up to 256 bytes. The return
        // value is the uncut length: "Orvex" with a limit of 3 stores 3 in out[0] but returns 5.
        return string.getToBuffer(dt::PStr(out), maxBytes, kDTUTF8Encoding);
    } catch (const dt::Error& e) {
        *error = e.code();
        return 0;
    }
}

int ProbePath(const char* text, char* out, size_t size, int* exists) {
    try {
        dt::FilePath path;
        // An empty text keeps the default-constructed path. `text` itself must not be null.
        if (text[0])
            path = dt::FilePath(dt::UnicodeString(text, kDTPlatformEncoding), true);
        dt::FilePath copy(path);
        // A marker that shows whether SetPathFromDtPath wrote to its output.
        std::string local = "unchanged";
        bool converted = dt::SetPathFromDtPath(copy, local);
        std::snprintf(out, size, "%s", local.c_str());
        *exists = copy.Exists(true, nullptr, nullptr);
        return converted;
    } catch (const dt::Error& e) {
        // On failure `out` carries the error text instead of a path, and -1 sets this apart from
        // the 0 of a path that was not converted.
        std::snprintf(out, size, "%s", e.what());
        return -1;
    }
}

void ProbeOptionalSuites(const HXBasicSuite* basic, const char* name, int32_t version, int step,
                         ProbeSuiteResult* out) {
    sHXBasic = basic;
    if (step == 0) {
        gProbeBasicTable[0] = {kHXAccessSuite, kHXAccessSuiteVersion, &gProbeBasic};
        gProbeBasicTable[1] = {nullptr, 0, nullptr};
        gProbeImportTable[0] = {kDTUserSuite, kDTUserSuiteVersion, &gProbeRequired};
        if (name) {
            // The null name with the marker as version separates required rows from optional ones.
            gProbeImportTable[1] = {nullptr, kOptionalSuitesMarker, nullptr};
            gProbeImportTable[2] = {name, version, &gProbeOptional};
        } else {
            gProbeImportTable[1] = {nullptr, 0, nullptr};
            gProbeImportTable[2] = {nullptr, 0, nullptr};
        }
        gProbeImportTable[3] = {nullptr, 0, nullptr};
        // An empty but non-null name selects the default constructor, so the rows filled in above
        // go unused; null and real names both use them.
        gProbeSuites =
            name && !*name ? new Suites() : new Suites(gProbeBasicTable, gProbeImportTable);
    } else if (step == 1) {
        // Needs the object made by step 0; there is no null check.
        gProbeSuites->acquire_Optional_Suites();
    } else {
        delete gProbeSuites;
        // Cleared before Report runs, which would otherwise read the deleted object.
        gProbeSuites = nullptr;
    }
    Report(out);
}
}
