// Plugin::Message: the table that routes each caller/selector pair to its operation. Callers
// are tried in table order, then the selectors of the caller; every comparison is exact.

#include "AppContext.h"
#include "Plugin.h"

#include <cstring>

namespace {

// A null text matches nothing, so a message without a caller or selector ends up as '!MSG';
// `expected` must not be null.
bool Is(const char* text, const char* expected) {
    return text && std::strcmp(text, expected) == 0;
}

} // namespace

// Needs only the two strings and no object, so it can be asked before a usable Plugin exists.
bool Plugin::IsReloadMsg(const char* caller, const char* selector) {
    return Is(caller, kHXAccessCaller) && Is(selector, kHXAccessReloadSelector);
}

// One notification can run two operations: PostStartupPlugin when its type is application-started,
// then Notify when the selector matches. If neither applies, the result stays '!MSG'.
ASErr Plugin::NotifierMessage(char* selector, DTNotifierMessage* message) {
    // The context lives until the return and so spans both operations; without a message it is
    // made from the stored plug-in reference.
    AppContext context(message ? message->d.self : fHostPlugin);
    ASErr result = kUnhandledMsgErr;
    if (message && Is(message->type, kDTApplicationStartedNotifier)) {
        result = PostStartupPlugin();
        // A real failure skips Notify, which would otherwise overwrite the code. Both 0 and '!MSG'
        // let the notification go on.
        if (result != kNoErr && result != kUnhandledMsgErr)
            return result;
    }
    // From here Notify's result replaces that of PostStartupPlugin. Notify can receive a null
    // message, since only the type test above checks for one.
    if (Is(selector, kDTNotifierNotifySelector))
        result = Notify(message);
    return result;
}

// The caller decides both the meaning of the selector and the type behind `message`, so each cast
// is made only inside the branch of its caller. Once a caller has matched, no other branch is
// tried, and an unknown selector falls through to the final return. The pointer is passed on
// without a null test, which leaves that check to the operations.
ASErr Plugin::Message(char* caller, char* selector, void* message) {
    // Runs ahead of every message, so an optional suite that was missing earlier gets another
    // chance before the operation that may want it. After an unload there is no table and this
    // does nothing, even for the reload message itself.
    AcquireOptionalSuites();

    if (Is(caller, kHXAccessCaller)) {
        auto* m = static_cast<HXAccessMessage*>(message);
        // UnloadPlugin destroys the suite table, so nothing after this call may rely on a suite.
        if (Is(selector, kHXAccessUnloadSelector))
            return UnloadPlugin(m);
        // Must accept the same pair of strings as IsReloadMsg.
        if (Is(selector, kHXAccessReloadSelector))
            return ReloadPlugin(m);
    } else if (Is(caller, kHXInterfaceCaller)) {
        if (Is(selector, kHXInterfaceAboutSelector))
            return About(static_cast<HXInterfaceMessage*>(message));
        if (Is(selector, kHXInterfaceStartupSelector))
            return kNoErr; // start-up already ran in PluginMain
    } else if (Is(caller, kHXCacheCaller)) {
        // 'pFls' is not zero yet reports success, so the result must not be passed to a test such
        // as dt::check, which would throw on it.
        if (Is(selector, kHXPurgeCacheSelector))
            return Purge() ? static_cast<ASErr>(kPurgedSomethingErr) : kNoErr;
    } else if (Is(caller, kHXPropertiesCaller)) {
        auto* m = static_cast<HXPropertiesMessage*>(message);
        if (Is(selector, kHXPropertiesAcquireSelector))
            return AcquireProperty(m);
        if (Is(selector, kHXPropertiesReleaseSelector))
            return ReleaseProperty(m);
    } else if (Is(caller, kDTNotifierCaller)) {
        return NotifierMessage(selector, static_cast<DTNotifierMessage*>(message));
    } else if (Is(caller, kActionManagerCaller)) {
        // The same selector also appears under the file-format caller, where it leads to
        // SetFileFormatParameters.
        if (Is(selector, kDoActionSelector))
            return GoAction(static_cast<DTActionMessage*>(message));
    } else if (Is(caller, kDTMenuCaller)) {
        auto* m = static_cast<DTMenuMessage*>(message);
        // The go selector is shared by the menu, filter, file-format, timer and clipboard callers,
        // so it means nothing until the caller is known.
        if (Is(selector, kDTGoSelector))
            return GoMenuItem(m);
        if (Is(selector, kDTUpdateSelector))
            return UpdateMenuItem(m);
    } else if (Is(caller, kDTFilterCaller)) {
        auto* m = static_cast<DTFilterMessage*>(message);
        if (Is(selector, kDTGetParametersSelector))
            return GetFilterParameters(m);
        if (Is(selector, kDTGoSelector))
            return GoFilter(m);
    } else if (Is(caller, kDTPluginGroupCaller)) {
        auto* m = static_cast<DTPluginGroupMessage*>(message);
        if (Is(selector, kDTNotifyEditsSelector))
            return PluginGroupNotify(m);
        // This is the update selector that menus use as well; file formats have one of their own.
        if (Is(selector, kDTUpdateSelector))
            return PluginGroupUpdate(m);
    } else if (Is(caller, kDTFileFormatCaller)) {
        auto* m = static_cast<DTFileFormatMessage*>(message);
        if (Is(selector, kDTGetParametersSelector))
            return GetFileFormatParameters(m);
        if (Is(selector, kDTGoSelector))
            return GoFileFormat(m);
        if (Is(selector, kDTCheckSelector))
            return CheckFileFormat(m);
        if (Is(selector, kDTFileFormatUpdateSelector))
            return FileFormatUpdate(m);
        // This selector brings an action message, so the original pointer is cast afresh instead
        // of passing `m`, which has the file-format type.
        if (Is(selector, kDoActionSelector))
            return SetFileFormatParameters(static_cast<DTActionMessage*>(message));
    } else if (Is(caller, kDTToolCaller)) {
        // A new tool operation needs a test here as well as a virtual method; without the test its
        // selector ends as '!MSG'.
        auto* m = static_cast<DTToolMessage*>(message);
        if (Is(selector, kDTEditOptionsSelector))
            return EditTool(m);
        if (Is(selector, kDTTrackCursorSelector))
            return TrackToolCursor(m);
        if (Is(selector, kDTMouseDownSelector))
            return ToolMouseDown(m);
        if (Is(selector, kDTMouseDragSelector))
            return ToolMouseDrag(m);
        if (Is(selector, kDTMouseUpSelector))
            return ToolMouseUp(m);
        if (Is(selector, kDTSelectSelector))
            return SelectTool(m);
        if (Is(selector, kDTDeselectSelector))
            return DeselectTool(m);
        if (Is(selector, kDTReselectSelector))
            return ReselectTool(m);
        if (Is(selector, kDTDecreaseDiameterSelector))
            return DecreaseDiameter(m);
        if (Is(selector, kDTIncreaseDiameterSelector))
            return IncreaseDiameter(m);
    } else if (Is(caller, kDTLiveEffectCaller)) {
        auto* m = static_cast<DTLiveEffectMessage*>(message);
        if (Is(selector, kDTLiveEffectEditParametersSelector))
            return EditLiveEffectParameters(m);
        // Live effects have their own go constant, not the one shared by the other callers.
        if (Is(selector, kDTLiveEffectGoSelector))
            return GoLiveEffect(m);
        if (Is(selector, kDTLiveEffectInterpolateSelector))
            return LiveEffectInterpolate(m);
        if (Is(selector, kDTLiveEffectInputTypeSelector))
            return LiveEffectGetInputType(m);
        if (Is(selector, kDTLiveEffectScaleParametersSelector))
            return LiveEffectScaleParameters(m);
        if (Is(selector, kDTLiveEffectConvertColorSpaceSelector))
            return LiveEffectConvertColorSpace(m);
        if (Is(selector, kDTLiveEffectAdjustColorsSelector))
            return LiveEffectAdjustColors(m);
        if (Is(selector, kDTLiveEffectHandleMergeSelector))
            return LiveEffectHandleMerge(m);
    } else if (Is(caller, kDTTimerCaller)) {
        if (Is(selector, kDTGoSelector))
            return GoTimer(static_cast<DTTimerMessage*>(message));
    } else if (Is(caller, kDTClipboardCaller)) {
        // The four clipboard operations receive the same message type and differ only by selector.
        auto* m = static_cast<DTClipboardMessage*>(message);
        if (Is(selector, kDTGoSelector))
            return GoClipboard(m);
        if (Is(selector, kDTCanCopySelector))
            return CanCopyClipboard(m);
        if (Is(selector, kDTCloneSelector))
            return CloneClipboard(m);
        if (Is(selector, kDTDisposeSelector))
            return DisposeClipboard(m);
    } else if (Is(caller, kWorkspaceCaller)) {
        auto* m = static_cast<DTWorkspaceMessage*>(message);
        if (Is(selector, kWorkspaceWriteSelector))
            return WorkspaceWrite(m);
        if (Is(selector, kWorkspaceRestoreSelector))
            return WorkspaceRestore(m);
        if (Is(selector, kWorkspaceDefaultSelector))
            return WorkspaceDefault(m);
    }
    // Reached for an unknown caller and also for a known caller with an unknown selector; the host
    // gets the same answer for both.
    return kUnhandledMsgErr;
}
