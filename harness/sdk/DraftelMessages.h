#ifndef DRAFTEL_SDK_DRAFTELMESSAGES_H
#define DRAFTEL_SDK_DRAFTELMESSAGES_H

// The message records that the host passes to a plug-in's entry point, and the caller and
// selector strings that name them. The records keep the field order of the 32-bit host; on a
// 64-bit build pointer fields are eight bytes wide, so only the 32-bit offsets are asserted.

#include "sdk/DraftelTypes.h"

#include <cstddef>

struct HXBasicSuite;

// kHXMessageCheckWord is what the host writes into the first word of every message header.
constexpr int32_t kHXMessageCheckWord = dtFourCC("HXcw");

// HXMessageData is the header of every message: a check word (never read by plug-ins), the
// host's reference to the plug-in, the plug-in's globals pointer that the host keeps between
// calls, and the host's basic suite.
struct HXMessageData {
    int32_t checkWord;
    HXPlugin* self;
    void* globals;
    const HXBasicSuite* basic;
};

// HXInterfaceMessage is sent with caller "HX Interface" (start-up, shut-down, about).
struct HXInterfaceMessage {
    HXMessageData d;
};

// HXAccessMessage is sent with caller "HX Access" (unload, reload).
struct HXAccessMessage {
    HXMessageData d;
};

// HXPropertiesMessage is sent with caller "HX Properties" (acquire, release of a property).
struct HXPropertiesMessage {
    HXMessageData d;
    int32_t vendorID;
    int32_t propertyKey;
    int32_t propertyID;
    void* property;
    int32_t refCon;
};

// HXPurgeCacheMessage is sent with caller "HX Cache" when the host is short of memory.
struct HXPurgeCacheMessage {
    HXMessageData d;
};

// DTNotifierMessage is sent with caller "DT Notifier" to every plug-in subscribed to a
// notification type; `type` is the subscribed type string.
struct DTNotifierMessage {
    HXMessageData d;
    DTNotifierHandle notifier;
    const char* type;
    void* notifyData;
};

// DTActionMessage is sent with selector "Do Action" (callers "Action Manager", "DT File Format").
struct DTActionMessage {
    HXMessageData d;
    int32_t dialogMode;
    void* parameters;
};

// DTMenuMessage is sent with caller "DT Menu".
struct DTMenuMessage {
    HXMessageData d;
    void* menuItem;
};

// DTFilterMessage is sent with caller "DT Filter".
struct DTFilterMessage {
    HXMessageData d;
    void* filter;
    void* parameters;
};

// DTPluginGroupMessage is sent with caller "DT Plugin Group".
struct DTPluginGroupMessage {
    HXMessageData d;
    void* entry;
    void* art;
};

// HXPlatformFileSpecification is the host's 72-byte platform file record: a volume and parent
// folder number and the file's name as a Pascal string of at most 63 bytes.
struct HXPlatformFileSpecification {
    int16_t vRefNum;
    int16_t reserved;
    int32_t parID;
    unsigned char name[64];
};

// DTFileFormatMessage is sent with caller "DT File Format": the format handle, the file as a
// platform specification, the option flags, two words the plug-in leaves alone, and the file's
// path.
struct DTFileFormatMessage {
    HXMessageData d;
    DTFileFormatHandle fileFormat;
    HXPlatformFileSpecification spec;
    int32_t option;
    void* reserved[2];
    DTFilePathRef filePath;
};

// DTToolMessage is sent with caller "DT Tool".
struct DTToolMessage {
    HXMessageData d;
    void* tool;
    int32_t cursorX;
    int32_t cursorY;
};

// DTLiveEffectMessage is sent with caller "DT Live Effect" for every live-effect selector.
struct DTLiveEffectMessage {
    HXMessageData d;
    void* effect;
    void* parameters;
    DTArtHandle art;
};

// DTTimerMessage is sent with caller "DT Timer".
struct DTTimerMessage {
    HXMessageData d;
    void* timer;
};

// DTClipboardMessage is sent with caller "DT Clipboard".
struct DTClipboardMessage {
    HXMessageData d;
    void* format;
    void* data;
};

// DTWorkspaceMessage is sent with caller "Workspace Manager".
struct DTWorkspaceMessage {
    HXMessageData d;
    void* workspace;
    const char* prefix;
};

// DTFileFormatData is the registration record of a file format: a four-character file type,
// the title as a Pascal string, the title's sort order and the extension as a C string.
struct DTFileFormatData {
    uint32_t type;
    const unsigned char* title;
    int32_t titleOrder;
    const char* extension;
};

// DTArtSpec selects art by type (0 for any type) and by user attributes: the art's attributes
// masked with whichAttr must equal attr; both 0 select any attributes.
struct DTArtSpec {
    int16_t type;
    int16_t reserved;
    int32_t whichAttr;
    int32_t attr;
};

static_assert(sizeof(HXPlatformFileSpecification) == 72, "platform file record is 72 bytes");
static_assert(sizeof(DTArtSpec) == 12, "art match record is 12 bytes");
static_assert(sizeof(void*) != 4 ||
                  (offsetof(HXMessageData, self) == 4 && offsetof(HXMessageData, globals) == 8 &&
                   offsetof(HXMessageData, basic) == 12 && sizeof(HXMessageData) == 16),
              "message header layout of the 32-bit host");
static_assert(sizeof(void*) != 4 || (offsetof(DTNotifierMessage, notifier) == 16 &&
                                     offsetof(DTNotifierMessage, type) == 20),
              "notifier message layout of the 32-bit host");
static_assert(sizeof(void*) != 4 || (offsetof(DTFileFormatMessage, fileFormat) == 16 &&
                                     offsetof(DTFileFormatMessage, spec) == 20 &&
                                     offsetof(DTFileFormatMessage, option) == 92 &&
                                     offsetof(DTFileFormatMessage, reserved) == 96 &&
                                     offsetof(DTFileFormatMessage, filePath) == 104),
              "file-format message layout of the 32-bit host");
static_assert(sizeof(void*) != 4 ||
                  (offsetof(DTFileFormatData, title) == 4 &&
                   offsetof(DTFileFormatData, titleOrder) == 8 &&
                   offsetof(DTFileFormatData, extension) == 12 && sizeof(DTFileFormatData) == 16),
              "format registration record of the 32-bit host");

// Callers and selectors. They are compared byte for byte; the three workspace selectors are
// spelt as the host sends them.
#define kHXAccessCaller "HX Access"
#define kHXAccessUnloadSelector "Unload"
#define kHXAccessReloadSelector "Reload"
#define kHXInterfaceCaller "HX Interface"
#define kHXInterfaceStartupSelector "Startup"
#define kHXInterfaceShutdownSelector "Shutdown"
#define kHXInterfaceAboutSelector "About"
#define kHXCacheCaller "HX Cache"
#define kHXPurgeCacheSelector "Plug-in Purge"
#define kHXPropertiesCaller "HX Properties"
#define kHXPropertiesAcquireSelector "Acquire"
#define kHXPropertiesReleaseSelector "Release"
#define kDTNotifierCaller "DT Notifier"
#define kDTNotifierNotifySelector "DT Notify"
#define kDTApplicationStartedNotifier "DT Application Started Notifier"
#define kActionManagerCaller "Action Manager"
#define kDoActionSelector "Do Action"
#define kDTMenuCaller "DT Menu"
#define kDTFilterCaller "DT Filter"
#define kDTPluginGroupCaller "DT Plugin Group"
#define kDTFileFormatCaller "DT File Format"
#define kDTToolCaller "DT Tool"
#define kDTLiveEffectCaller "DT Live Effect"
#define kDTTimerCaller "DT Timer"
#define kDTClipboardCaller "DT Clipboard"
#define kWorkspaceCaller "Workspace Manager"
#define kDTGoSelector "DT Go"
#define kDTUpdateSelector "DT Update"
#define kDTGetParametersSelector "DT Get Parameters"
#define kDTCheckSelector "DT Check"
#define kDTFileFormatUpdateSelector "DT Update DT140"
#define kDTNotifyEditsSelector "DT Notify Edits"
#define kDTEditOptionsSelector "DT Edit Options"
#define kDTTrackCursorSelector "DT Track Cursor"
#define kDTMouseDownSelector "DT Mouse Down"
#define kDTMouseDragSelector "DT Mouse Drag"
#define kDTMouseUpSelector "DT Mouse Up"
#define kDTSelectSelector "DT Select"
#define kDTDeselectSelector "DT Deselect"
#define kDTReselectSelector "DT Reselect"
#define kDTDecreaseDiameterSelector "DT Decrease Diameter"
#define kDTIncreaseDiameterSelector "DT Increase Diameter"
#define kDTLiveEffectEditParametersSelector "DT Live Effect Edit Parameters"
#define kDTLiveEffectGoSelector "DT Live Effect Go Live"
#define kDTLiveEffectInterpolateSelector "DT Live Effect Interpolate Parameters"
#define kDTLiveEffectInputTypeSelector "DT Live Effect Input Type"
#define kDTLiveEffectScaleParametersSelector "DT Live Effect Scale Parameters"
#define kDTLiveEffectConvertColorSpaceSelector "DT Live Effect Convert Color Space"
#define kDTLiveEffectAdjustColorsSelector "DT Live Effect Adjust Colors"
#define kDTLiveEffectHandleMergeSelector "DT Live Effect Handle Merge"
#define kDTCanCopySelector "DT Can Copy"
#define kDTCloneSelector "DT Clone"
#define kDTDisposeSelector "DT Dispose"
#define kWorkspaceWriteSelector "Write Woskspace"
#define kWorkspaceRestoreSelector "Restore Woskspace"
#define kWorkspaceDefaultSelector "Default Woskspace"

// kPluginMainName is the symbol the host resolves in a plug-in's shared object:
// ASErr PluginMain(char* caller, char* selector, void* message), with C linkage.
#define kPluginMainName "PluginMain"
typedef ASErr (*PluginMainProc)(char* caller, char* selector, void* message);

#endif
