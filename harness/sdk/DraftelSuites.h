#ifndef DRAFTEL_SDK_DRAFTELSUITES_H
#define DRAFTEL_SDK_DRAFTELSUITES_H

// The host's suites: tables of functions acquired by name and version through the basic suite.
// Entries never move; an entry this host does not provide is a DTUnusedEntry that answers
// kUnimplementedErr. Every entry returns an ASErr except DTFilePathSuite::Exists.

#include "sdk/DraftelMessages.h"
#include "sdk/DraftelTypes.h"

// DTUnusedEntry fills the slots of entries that plug-ins of this system never call.
typedef ASErr (*DTUnusedEntry)();

// HXBasicSuite comes with every message header (not acquired).
struct HXBasicSuite {
    ASErr (*AcquireSuite)(const char* name, int32_t version, const void** suite); // 0
    ASErr (*ReleaseSuite)(const char* name, int32_t version);                     // 1
    DTUnusedEntry reserved2;                                                      // 2
    ASErr (*AllocateBlock)(size_t size, void** block);                            // 3
    ASErr (*FreeBlock)(void* block);                                              // 4
};

#define kHXAccessSuite "HX Access Suite"
#define kHXAccessSuiteVersion 3
struct HXAccessSuite {
    ASErr (*AcquireAccess)(HXPlugin* plugin, HXAccessRef* access); // 0
    ASErr (*ReleaseAccess)(HXAccessRef access);                    // 1
};

#define kHXPluginsSuite "HX Plug-ins Suite"
#define kHXPluginsSuiteVersion 4
struct HXPluginsSuite {
    DTUnusedEntry reserved0_22[23];
    ASErr (*SetPluginName)(HXPlugin* plugin, const char* name); // 23
};

#define kDTNotifierSuite "DT Notifier Suite"
#define kDTNotifierSuiteVersion 1002
struct DTNotifierSuite {
    // AddNotifier subscribes the plug-in to notifications of `type`; `notifier` may be null.
    ASErr (*AddNotifier)(HXPlugin* plugin, const char* name, const char* type,
                         DTNotifierHandle* notifier); // 0
};

#define kDTContextSuite "DT Context Suite"
#define kDTContextSuiteVersion 1005
struct DTContextSuite {
    DTUnusedEntry reserved0;
    ASErr (*PushAppContext)(HXPlugin* plugin, DTAppContextHandle* context); // 1
    ASErr (*PopAppContext)(DTAppContextHandle context);                     // 2
};

// The dialog manager. Versions 10 and 11 share this layout.
#define kQLXBasicSuite "QLX Basic Suite"
#define kQLXBasicSuiteVersion 10
#define kQLXBasicSuiteVersion11 11
struct QLXBasicSuite {
    // GetIndString copies entry `index` (from 1) of the plug-in's string list `listID` into
    // `buffer` as a C string of at most bufferSize - 1 bytes, cut only between characters.
    ASErr (*GetIndString)(HXPlugin* plugin, int32_t listID, int32_t index, char* buffer,
                          int32_t bufferSize); // 0
    DTUnusedEntry reserved1_2[2];
    ASErr (*ErrorAlert)(const char* text); // 3
    DTUnusedEntry reserved4_30[27];
    ASErr (*AboutBox)(HXPlugin* plugin, const char* text1, const char* text2); // 31
};

#define kDTUnicodeStringSuite "DT Unicode String Suite"
#define kDTUnicodeStringSuiteVersion 1006
struct DTUnicodeStringSuite {
    // Initialize makes *string hold `length` bytes of `text` in `encoding`.
    ASErr (*Initialize)(DTUnicodeStringRef* string, const char* text, size_t length,
                        DTCharacterEncoding encoding); // 0
    DTUnusedEntry reserved1_2[2];
    ASErr (*Destroy)(DTUnicodeStringRef* string); // 3, clears *string
    DTUnusedEntry reserved4_6[3];
    ASErr (*Copy)(DTUnicodeStringRef* target, const DTUnicodeStringRef* source); // 7
    DTUnusedEntry reserved8_13[6];
    ASErr (*Length)(const DTUnicodeStringRef* string, size_t* characters); // 14
    DTUnusedEntry reserved15;
    // Erase removes `count` characters from `position`; count (size_t)-1 means to the end.
    ASErr (*Erase)(DTUnicodeStringRef* string, size_t position, size_t count); // 16
    DTUnusedEntry reserved17_32[16];
    // GetAs encodes the string into a block of the blocks suite (free it with DisposeBlock).
    ASErr (*GetAs)(const DTUnicodeStringRef* string, DTCharacterEncoding encoding, char** block,
                   size_t* length); // 33
};

#define kHXBlocksSuite "HX Blocks Suite"
#define kHXBlocksSuiteVersion 2
struct HXBlocksSuite {
    ASErr (*AllocateBlock)(size_t size, void** block); // 0
    ASErr (*DisposeBlock)(void* block);                // 1
};

#define kDTFilePathSuite "DT File Path Suite"
#define kDTFilePathSuiteVersion 1002
struct DTFilePathSuite {
    DTUnusedEntry reserved0;
    ASErr (*Destroy)(DTFilePathRef* path);                             // 1, clears *path
    ASErr (*Copy)(const DTFilePathRef* source, DTFilePathRef* target); // 2
    DTUnusedEntry reserved3_12[10];
    // Exists answers whether the file exists (not an error code); isFile may be null.
    DTBoolean (*Exists)(const DTFilePathRef* path, DTBoolean resolveLinks,
                        DTUnicodeStringRef* longPath, DTBoolean* isFile); // 13
    DTUnusedEntry reserved14;
    ASErr (*Create)(const DTUnicodeStringRef* path, DTBoolean flag, DTFilePathRef* out); // 15
    DTUnusedEntry reserved16_23[8];
    ASErr (*GetFullPath)(const DTFilePathRef* path, DTBoolean displayName,
                         DTUnicodeStringRef* out); // 24
    DTUnusedEntry reserved25_31[7];
    ASErr (*GetAsHXPlatformFileSpec)(const DTFilePathRef* path,
                                     HXPlatformFileSpecification* spec); // 32
};

// File-format option flags as the host defines them.
enum : int32_t {
    kFileFormatRead = 1 << 0,
    kFileFormatWrite = 1 << 1,
    kFileFormatImportArt = 1 << 3,
    kFileFormatImportStyles = 1 << 4,
};

#define kDTFileFormatSuite "DT File Format Suite"
#define kDTFileFormatSuiteVersion 1011
struct DTFileFormatSuite {
    ASErr (*AddFileFormat)(HXPlugin* plugin, const char* name, const DTFileFormatData* data,
                           int32_t options, DTFileFormatHandle* format,
                           int32_t extendedOptions); // 0
    DTUnusedEntry reserved1_3[3];
    ASErr (*GetFileFormatPlugin)(DTFileFormatHandle format, HXPlugin** plugin); // 4
    DTUnusedEntry reserved5_14[10];
    // FindMatchingFileFormats stores up to maxMatches formats that can process `path` with all
    // of `options` into formats[] and their number into *count.
    ASErr (*FindMatchingFileFormats)(int32_t options, const DTFilePathRef* path, int32_t maxMatches,
                                     DTFileFormatHandle* formats,
                                     int32_t* count); // 15
};

#define kHXInterfaceSuite "HX Interface Suite"
#define kHXInterfaceSuiteVersion 2
struct HXInterfaceSuite {
    // SendMessage delivers a message set up with SetupMessage; the handler's code goes to
    // *result, the return value tells whether the delivery itself worked.
    ASErr (*SendMessage)(HXPlugin* plugin, const char* caller, const char* selector, void* message,
                         ASErr* result);                    // 0
    ASErr (*SetupMessage)(HXPlugin* plugin, void* message); // 1, fills the HXMessageData
    ASErr (*EmptyMessage)(HXPlugin* plugin, void* message); // 2
};

// Art types and user attributes of the document model.
enum : int16_t {
    kAnyArt = 0,
    kGroupArt = 1,
    kPathArt = 2,
    kCompoundPathArt = 3,
    kTextFrameArt = 4,
    kRasterArt = 6,
    kPlacedArt = 7,
};
enum : int32_t { kArtSelected = 1 << 0, kArtLocked = 1 << 1, kArtHidden = 1 << 2 };

#define kDTArtSetSuite "DT Art Set Suite"
#define kDTArtSetSuiteVersion 1006
struct DTArtSetSuite {
    ASErr (*NewArtSet)(DTArtSetHandle* set);                                  // 0
    ASErr (*DisposeArtSet)(DTArtSetHandle* set);                              // 1, clears *set
    ASErr (*CountArtSet)(DTArtSetHandle set, size_t* count);                  // 2
    ASErr (*IndexArtSet)(DTArtSetHandle set, size_t index, DTArtHandle* art); // 3
    DTUnusedEntry reserved4_5[2];
    // MatchingArtSet fills the set with the current document's art that matches any spec.
    ASErr (*MatchingArtSet)(const DTArtSpec* specs, int16_t count, DTArtSetHandle set); // 6
};

#define kDTPlacedSuite "DT Placed Suite"
#define kDTPlacedSuiteVersion 1006
struct DTPlacedSuite {
    DTUnusedEntry reserved0_7[8];
    // EmbedPlaced reads the linked file into the document; the placed object is replaced by
    // the new raster object returned in *newArt.
    ASErr (*EmbedPlaced)(DTArtHandle placed, DTArtHandle* newArt, int32_t options); // 8
};

#define kDTArtSuite "DT Art Suite"
#define kDTArtSuiteVersion 1015
struct DTArtSuite {
    DTUnusedEntry reserved0_7[8];
    // SetArtUserAttr sets the attributes selected by whichAttr to those of attr.
    ASErr (*SetArtUserAttr)(DTArtHandle art, int32_t whichAttr, int32_t attr); // 8
};

// Suites that this system acquires but never calls.
#define kDTFoldersSuite "DT Folders Suite"
#define kDTFoldersSuiteVersion 1003
struct DTFoldersSuite {
    DTUnusedEntry reserved[4];
};
#define kDTRuntimeSuite "DT Runtime Suite"
#define kDTRuntimeSuiteVersion 1010
struct DTRuntimeSuite {
    DTUnusedEntry reserved[4];
};
#define kDTStringFormatUtilsSuite "DT String Format Utils Suite"
#define kDTStringFormatUtilsSuiteVersion 1001
struct DTStringFormatUtilsSuite {
    DTUnusedEntry reserved[4];
};
#define kDTUserSuite "DT User Suite"
#define kDTUserSuiteVersion 1009
struct DTUserSuite {
    DTUnusedEntry reserved[4];
};

#endif
