#ifndef DRAFTEL_SDK_DRAFTELTYPES_H
#define DRAFTEL_SDK_DRAFTELTYPES_H

// Basic types of the Draftel plug-in interface: error codes, booleans, encodings and the opaque
// references through which the host hands out its objects. Plug-ins and the host both include
// this header; nothing here may change size or meaning once released.

#include <cstddef>
#include <cstdint>

// ASErr is the result of every host function and every plug-in handler: 0 for success, most
// often a four-character code read as a big-endian number.
typedef int32_t ASErr;

// DTBoolean is the host's one-byte truth value: 0 false, anything else true.
typedef uint8_t DTBoolean;

// DTCharacterEncoding names the byte encoding of text crossing the interface. The host reads and
// writes both kDTPlatformEncoding and kDTUTF8Encoding as UTF-8.
typedef int32_t DTCharacterEncoding;
enum : DTCharacterEncoding { kDTPlatformEncoding = 0, kDTUTF8Encoding = 1 };

// dtFourCC turns a four-character code such as "!MSG" into its value: the characters read as a
// big-endian 32-bit number, the first character most significant.
constexpr ASErr dtFourCC(const char (&code)[5]) {
    return static_cast<ASErr>((static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8) |
                              static_cast<uint32_t>(static_cast<uint8_t>(code[3])));
}

// Error codes of the interface. Codes a plug-in defines for itself live with the plug-in.
enum : ASErr {
    kNoErr = 0,
    kUnhandledMsgErr = dtFourCC("!MSG"),     // the plug-in did not handle the message
    kOutOfMemoryErr = dtFourCC("!MEM"),      // an allocation failed
    kCantHappenErr = dtFourCC("CANT"),       // the operation could not be done
    kBadParameterErr = dtFourCC("PARM"),     // an argument was null, out of range or unknown
    kSuiteNotFoundErr = dtFourCC("S!Fd"),    // no suite of that name and version is offered
    kSuiteNotHeldErr = dtFourCC("S!Hd"),     // a release of a suite that is not acquired
    kUnimplementedErr = dtFourCC("!IMP"),    // a suite entry that this host does not provide
    kResourceNotFoundErr = dtFourCC("!Rsc"), // no such string list or entry in a plug-in bundle
    kBadEncodingErr = dtFourCC("ENC!"),      // text that is not valid in the given encoding
    kNoDocumentErr = dtFourCC("DOC?"),       // the operation needs a current document
    kEmbedFailedErr = dtFourCC("EMB!"),      // a linked file could not be read into the document
};

// Opaque references handed out by the host. A plug-in only stores and passes them back.
struct HXPlugin;
typedef struct HXOpaqueAccess* HXAccessRef;
typedef struct DTOpaqueUnicodeString* DTUnicodeStringRef;
typedef struct DTOpaqueFilePath* DTFilePathRef;
typedef struct DTOpaqueFileFormat* DTFileFormatHandle;
typedef struct DTOpaqueNotifier* DTNotifierHandle;
typedef struct DTOpaqueAppContext* DTAppContextHandle;
typedef struct DTOpaqueArtSet* DTArtSetHandle;
typedef struct DTOpaqueArt* DTArtHandle;

#endif
