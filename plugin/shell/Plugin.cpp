/*
 * Implements the plug-in's life cycle and the default answer to each host message. Start-up and
 * reload create the suite table through which host calls are made; unload and shut-down destroy
 * it, while the object itself lives on. The hooks around those steps let a derived class keep its
 * own globals and tables in step. The remaining operations are defaults that a derived class
 * overrides for the messages it supports.
 */
#include "Plugin.h"

#include "Suites.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// kNotifierNameLimit: the part of the name that, with " App Started Notifier", fits the
// notifier name's 256-byte buffer.
constexpr size_t kNotifierNameLimit = 234;

} // namespace

Plugin::Plugin(HXPlugin* plugin)
    : fHostPlugin(plugin), fName(), fSuiteTable(nullptr), fLockDepth(0), fAccessRef(nullptr),
      fLastReportedError(0), fRepeatWindow(5), fSuppressRepeats(true), fLastReportTime(0) {
    // strncpy fills the rest of the array with zeros, so the name is terminated.
    std::strncpy(fName, "Plugin", sizeof(fName));
}

Plugin::~Plugin() {
    DestroySuiteTable();
}

// Being noexcept matters: a null result then makes the new-expression yield null without running
// the constructor. The block comes from the global array form, so operator delete below must use
// the array form too.
void* Plugin::operator new(std::size_t size) noexcept {
    return ::operator new[](size, std::nothrow);
}

void Plugin::operator delete(void* block) noexcept {
    ::operator delete[](block);
}

ASErr Plugin::CreateSuiteTable() {
    // An existing table is kept, so a repeated call only reads its error again.
    if (!fSuiteTable) {
        fSuiteTable = new (std::nothrow) Suites();
        if (!fSuiteTable)
            return kOutOfMemoryErr;
    }
    // The error is copied out first, because the table may be destroyed before the return.
    ASErr error = fSuiteTable->Error();
    // This table is the only holder, whatever it managed to acquire, so that destroying it
    // releases exactly what it acquired.
    Suites::fAcquiredCount = 1;
    if (error)
        DestroySuiteTable();
    return error;
}

// Clearing the pointer makes a second call harmless, such as the destructor's after a shut-down,
// and makes HasSuiteTable answer false.
void Plugin::DestroySuiteTable() {
    delete fSuiteTable;
    fSuiteTable = nullptr;
}

ASErr Plugin::StartupPlugin(HXInterfaceMessage*) {
    (void)SetGlobal(this);
    // The suites must come first: the steps below call through sHXPlugins and sDTNotifier.
    ASErr error = CreateSuiteTable();
    if (error)
        return error;

    error = sHXPlugins->SetPluginName(fHostPlugin, fName);
    if (error)
        return error;

    char notifierName[256] = {};
    // At most 234 characters of the name, 21 of the suffix and the terminating zero make 256, so a
    // long name is cut but the suffix never is.
    std::snprintf(notifierName, sizeof(notifierName), "%.*s App Started Notifier",
                  static_cast<int>(kNotifierNameLimit), fName);
    // NotifierMessage compares incoming notifications with this same type to decide when to run
    // PostStartupPlugin.
    error =
        sDTNotifier->AddNotifier(fHostPlugin, notifierName, kDTApplicationStartedNotifier, nullptr);
    if (error)
        return error;

    // A failure to allocate stops the start-up, whereas the result of filling the tables is
    // ignored.
    error = AllocateSuiteTables();
    if (error)
        return error;
    (void)FillSuiteTables();
    return kNoErr;
}

// Only the suites and the table contents are renewed here. Naming the plug-in, adding the notifier
// and AllocateSuiteTables belong to StartupPlugin and are not repeated.
ASErr Plugin::ReloadPlugin(HXAccessMessage*) {
    (void)SetGlobal(this);
    ASErr error = CreateSuiteTable();
    if (error)
        return error;
    (void)FillSuiteTables();
    return kNoErr;
}

// The hooks run before the suite table is destroyed, so an override can still use the suites while
// it lets go of its own data.
ASErr Plugin::UnloadPlugin(HXAccessMessage*) {
    (void)EmptySuiteTables();
    (void)SetGlobal(nullptr);
    DestroySuiteTable();
    return kNoErr;
}

// Unlike in an unload, SetGlobal runs after the suite table is gone, so an override must not need
// a suite here; EmptySuiteTables is not called.
ASErr Plugin::ShutdownPlugin(HXInterfaceMessage*) {
    DestroySuiteTable();
    (void)SetGlobal(nullptr);
    return kNoErr;
}

// Only the changes between depth 0 and 1 reach the host: lock, lock, unlock, unlock gives depths
// 1, 2, 1, 0, with one acquire at the first step and one release at the last.
ASErr Plugin::LockPlugin(unsigned char lock) {
    if (lock) {
        // The depth is counted even when the access suite is missing, so that locks and unlocks
        // stay paired.
        if (++fLockDepth == 1 && sHXAccess)
            (void)sHXAccess->AcquireAccess(fHostPlugin, &fAccessRef);
    } else if (fLockDepth > 0) {
        if (--fLockDepth == 0) {
            if (sHXAccess && fAccessRef)
                (void)sHXAccess->ReleaseAccess(fAccessRef);
            // Cleared so that a later round of locking cannot release the same reference again.
            fAccessRef = nullptr;
        }
    } else {
        // An unlock without a matching lock is ignored and the depth never goes below zero.
        fLockDepth = 0;
    }
    return kNoErr;
}

// With the name "Plugin" and len 3, `name` receives "Plu" and a zero at index 3, and the result is
// 6. A result above len tells the caller that the name was cut.
size_t Plugin::GetPluginName(char* name, unsigned int len) {
    size_t full = std::strlen(fName);
    size_t copied = full < len ? full : len;
    std::memcpy(name, fName, copied);
    name[copied] = '\0';
    return full;
}

ASErr Plugin::About(HXInterfaceMessage* message) {
    enum { kAboutStringList = 16600 };
    // Both buffers start zeroed, so a text that is not filled in shows as empty.
    char first[256] = {};
    char second[256] = {};
    if (!sQLXBasic)
        return kNoErr;
    // The strings are looked up with the plug-in reference from the message, or with the stored
    // one when there is no message.
    HXPlugin* self = message ? message->d.self : fHostPlugin;
    (void)sQLXBasic->GetIndString(self, kAboutStringList, 1, first, sizeof(first));
    (void)sQLXBasic->GetIndString(self, kAboutStringList, 2, second, sizeof(second));
    (void)sQLXBasic->AboutBox(fHostPlugin, first, second);
    return kNoErr;
}

// With false, Message answers a purge request with 0 instead of 'pFls'.
bool Plugin::Purge() {
    return false;
}

// Receives this object on start-up and reload, and null on unload and shut-down; the callers
// ignore the result.
ASErr Plugin::SetGlobal(Plugin*) {
    return kNoErr;
}
ASErr Plugin::AllocateSuiteTables() {
    return kNoErr;
}
ASErr Plugin::FillSuiteTables() {
    return kNoErr;
}
ASErr Plugin::EmptySuiteTables() {
    return kNoErr;
}

// After an unload there is no table, and the call does nothing.
void Plugin::AcquireOptionalSuites() {
    if (fSuiteTable)
        fSuiteTable->acquire_Optional_Suites();
}

// An override that returns a code other than 0 or '!MSG' ends the notification before Notify runs.
ASErr Plugin::PostStartupPlugin() {
    return kNoErr;
}
ASErr Plugin::Notify(DTNotifierMessage*) {
    return kNoErr;
}
// '!MSG' is also what Message returns when it finds no match, so an operation left at this default
// looks the same to the host as an unknown selector.
ASErr Plugin::AcquireProperty(HXPropertiesMessage*) {
    return kUnhandledMsgErr;
}
ASErr Plugin::ReleaseProperty(HXPropertiesMessage*) {
    return kUnhandledMsgErr;
}
// The 0 goes back through Message unchanged, so an action that no derived class handles still
// counts as done.
ASErr Plugin::GoAction(DTActionMessage*) {
    return kNoErr;
}
ASErr Plugin::GoMenuItem(DTMenuMessage*) {
    return kUnhandledMsgErr;
}
ASErr Plugin::UpdateMenuItem(DTMenuMessage*) {
    return kUnhandledMsgErr;
}
ASErr Plugin::GetFilterParameters(DTFilterMessage*) {
    return kUnhandledMsgErr;
}
ASErr Plugin::GoFilter(DTFilterMessage*) {
    return kUnhandledMsgErr;
}
ASErr Plugin::PluginGroupNotify(DTPluginGroupMessage*) {
    return kUnhandledMsgErr;
}
ASErr Plugin::PluginGroupUpdate(DTPluginGroupMessage*) {
    return kUnhandledMsgErr;
}
ASErr Plugin::GetFileFormatParameters(DTFileFormatMessage*) {
    return kUnhandledMsgErr;
}
ASErr Plugin::GoFileFormat(DTFileFormatMessage*) {
    return kUnhandledMsgErr;
}
ASErr Plugin::CheckFileFormat(DTFileFormatMessage*) {
    return kUnhandledMsgErr;
}
ASErr Plugin::FileFormatUpdate(DTFileFormatMessage*) {
    return kUnhandledMsgErr;
}
// Takes an action message although it is reached through the file-format caller, as its parameters
// arrive with the do-action selector.
ASErr Plugin::SetFileFormatParameters(DTActionMessage*) {
    return kUnhandledMsgErr;
}
ASErr Plugin::EditTool(DTToolMessage*) {
    return kUnhandledMsgErr;
}
ASErr Plugin::TrackToolCursor(DTToolMessage*) {
    return kUnhandledMsgErr;
}
ASErr Plugin::ToolMouseDown(DTToolMessage*) {
    return kUnhandledMsgErr;
}
ASErr Plugin::ToolMouseDrag(DTToolMessage*) {
    return kUnhandledMsgErr;
}
ASErr Plugin::ToolMouseUp(DTToolMessage*) {
    return kUnhandledMsgErr;
}
ASErr Plugin::SelectTool(DTToolMessage*) {
    return kUnhandledMsgErr;
}
ASErr Plugin::DeselectTool(DTToolMessage*) {
    return kUnhandledMsgErr;
}
// Returns 0, as do the two diameter operations below, so a tool that ignores these requests causes
// no error.
ASErr Plugin::ReselectTool(DTToolMessage*) {
    return kNoErr;
}
ASErr Plugin::DecreaseDiameter(DTToolMessage*) {
    return kNoErr;
}
ASErr Plugin::IncreaseDiameter(DTToolMessage*) {
    return kNoErr;
}
ASErr Plugin::EditLiveEffectParameters(DTLiveEffectMessage*) {
    return kUnhandledMsgErr;
}
ASErr Plugin::GoLiveEffect(DTLiveEffectMessage*) {
    return kUnhandledMsgErr;
}
ASErr Plugin::LiveEffectInterpolate(DTLiveEffectMessage*) {
    return kUnhandledMsgErr;
}
ASErr Plugin::LiveEffectGetInputType(DTLiveEffectMessage*) {
    return kUnhandledMsgErr;
}
ASErr Plugin::LiveEffectConvertColorSpace(DTLiveEffectMessage*) {
    return kUnhandledMsgErr;
}
ASErr Plugin::LiveEffectScaleParameters(DTLiveEffectMessage*) {
    return kUnhandledMsgErr;
}
ASErr Plugin::LiveEffectAdjustColors(DTLiveEffectMessage*) {
    return kUnhandledMsgErr;
}
ASErr Plugin::LiveEffectHandleMerge(DTLiveEffectMessage*) {
    return kUnhandledMsgErr;
}
ASErr Plugin::GoTimer(DTTimerMessage*) {
    return kUnhandledMsgErr;
}
ASErr Plugin::GoClipboard(DTClipboardMessage*) {
    return kUnhandledMsgErr;
}
ASErr Plugin::CanCopyClipboard(DTClipboardMessage*) {
    return kUnhandledMsgErr;
}
ASErr Plugin::CloneClipboard(DTClipboardMessage*) {
    return kUnhandledMsgErr;
}
ASErr Plugin::DisposeClipboard(DTClipboardMessage*) {
    return kUnhandledMsgErr;
}
// The three workspace operations are dispatched separately, so overriding one leaves the others
// answering '!MSG'.
ASErr Plugin::WorkspaceWrite(DTWorkspaceMessage*) {
    return kUnhandledMsgErr;
}
ASErr Plugin::WorkspaceRestore(DTWorkspaceMessage*) {
    return kUnhandledMsgErr;
}
ASErr Plugin::WorkspaceDefault(DTWorkspaceMessage*) {
    return kUnhandledMsgErr;
}
