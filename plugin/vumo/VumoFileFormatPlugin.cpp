#include "VumoFileFormatPlugin.h"

#include "ContainerFileParser.h"
#include "DtError.h"
#include "DtPStr.h"
#include "DtUnicodeString.h"
#include "Suites.h"
#include "TempFolderUtility.h"
#include "ZipPackage.h"

#include <boost/filesystem/path.hpp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace fs = boost::filesystem;

namespace {

const char kFormatTitle[] = "Orvex Vumo File";
const char kFormatExtension[] = "vumo";
const char kFormatName[] = "com.orvex.vumos.document";
constexpr uint32_t kFormatFileType = static_cast<uint32_t>(dtFourCC("VUMO"));
constexpr int32_t kRegistrationOptions = kFileFormatRead;
constexpr unsigned long kPascalLimit = 255;

const char kTempFolderPrefix[] = "OrvexVumos";
const char kDescriptorEntry[] = "META-INF/container.xml";
const char kArtworkFile[] = "artwork.kvx";
const char kColourThemeFile[] = "colortheme.ctm";
constexpr long kArtworkOptions = kFileFormatRead | kFileFormatImportArt; // 9
constexpr long kColourThemeOptions = kFileFormatImportStyles;            // 16
constexpr int kHighestPackageVersion = 1;

constexpr ASErr kNotAPackageErr = dtFourCC("FMT?"); // silent: the file is simply not ours
constexpr ASErr kNoImporterErr = dtFourCC("FMTi");  // the host cannot read a file inside

// DescriptorLimits are those for documents, with at most the size the parser reads: the
// extraction never writes more than the recorded size, so a descriptor that claims more is
// neither written to disk nor read.
pkg::PkgExtractLimits DescriptorLimits() {
    pkg::PkgExtractLimits limits = pkg::PkgExtractLimits::forDocuments();
    limits.fMaxTotalBytes = ContainerFileParser::kMaxFileSize;
    return limits;
}

// ReportNotOpened writes why `document` was not opened to the standard error stream, beside the
// alert the host shows: the alert's text is the same for every refusal, this line names the
// limit that was reached, the damaged entry or the full disk.
void ReportNotOpened(const std::string& document, const std::string& reason) {
    std::fprintf(stderr, "OrvexVumosLoader: %s: not opened: %s\n", document.c_str(),
                 reason.empty() ? "the document could not be unpacked" : reason.c_str());
}

// LocalPath returns a host path for a local path, made with the plug-in's own encoding.
dt::FilePath LocalPath(const fs::path& local) {
    return dt::FilePath(dt::UnicodeString(local.string().c_str(), kDTPlatformEncoding), true);
}

// MessageHeader releases a message header that the host filled, also when the code between
// throws.
class MessageHeader {
public:
    MessageHeader(HXPlugin* plugin, void* message) : fPlugin(plugin), fMessage(message) {
        (void)sHXInterface->SetupMessage(fPlugin, fMessage);
    }
    ~MessageHeader() { (void)sHXInterface->EmptyMessage(fPlugin, fMessage); }
    MessageHeader(const MessageHeader&) = delete;
    MessageHeader& operator=(const MessageHeader&) = delete;

private:
    HXPlugin* fPlugin;
    void* fMessage;
};

// ArtSet disposes of a host art set on every exit unless Dispose() handed back its result.
class ArtSet {
public:
    ArtSet() : fSet(nullptr), fError(sDTArtSet->NewArtSet(&fSet)) {}
    ~ArtSet() {
        if (!fDisposed)
            (void)sDTArtSet->DisposeArtSet(&fSet);
    }
    ArtSet(const ArtSet&) = delete;
    ArtSet& operator=(const ArtSet&) = delete;

    ASErr CreateError() const { return fError; }
    DTArtSetHandle Handle() const { return fSet; }
    ASErr Dispose() {
        fDisposed = true;
        return sDTArtSet->DisposeArtSet(&fSet);
    }

private:
    DTArtSetHandle fSet;
    ASErr fError;
    bool fDisposed = false;
};

} // namespace

Plugin* AllocatePlugin(HXPlugin* plugin) {
    return new VumoFileFormatPlugin(plugin);
}

void FixupReload(Plugin* plugin) {
    // The object's memory and fields survived the unload; only its binding to the code of the
    // previous load is stale. The reload constructor sets nothing but that binding.
    new (plugin) VumoFileFormatPlugin(VumoFileFormatPlugin::ReloadTag());
}

VumoFileFormatPlugin::VumoFileFormatPlugin(HXPlugin* plugin)
    : Plugin(plugin), fFileFormat(nullptr) {
    std::strncpy(fName, "VumoFileFormat", sizeof(fName));
}

VumoFileFormatPlugin::~VumoFileFormatPlugin() = default;

ASErr VumoFileFormatPlugin::StartupPlugin(HXInterfaceMessage* message) {
    ASErr error = Plugin::StartupPlugin(message);
    if (error)
        return error;

    (void)sHXAccess->AcquireAccess(message->d.self, &fAccessRef);

    char title[256] = {};
    std::strncpy(title, kFormatTitle, sizeof(title) - 1);
    CStrToPStr(title, sizeof(title));

    DTFileFormatData data = {};
    data.type = kFormatFileType;
    data.title = reinterpret_cast<const unsigned char*>(title);
    data.titleOrder = 0;
    data.extension = kFormatExtension;
    error = sDTFileFormat->AddFileFormat(message->d.self, kFormatName, &data, kRegistrationOptions,
                                         &fFileFormat, 0);
    if (error && fAccessRef) {
        // The object is deleted without a shut-down; a reference left held would keep the
        // plug-in loaded for good.
        (void)sHXAccess->ReleaseAccess(fAccessRef);
        fAccessRef = nullptr;
    }
    return error;
}

ASErr VumoFileFormatPlugin::ShutdownPlugin(HXInterfaceMessage*) {
    if (sHXAccess && fAccessRef)
        (void)sHXAccess->ReleaseAccess(fAccessRef);
    fAccessRef = nullptr;
    return kNoErr;
}

ASErr VumoFileFormatPlugin::Message(char* caller, char* selector, void* message) {
    ASErr result = kNoErr;
    try {
        result = Plugin::Message(caller, selector, message);
    } catch (const dt::Error& error) {
        result = error.code();
    } catch (...) {
        ReportError(kCantHappenErr, caller, selector, message);
        return kCantHappenErr;
    }
    if (result == kNoErr || result == kUnhandledMsgErr)
        return kNoErr;
    ReportError(result, caller, selector, message);
    return result;
}

ASErr VumoFileFormatPlugin::GoFileFormat(DTFileFormatMessage* message) {
    return ExtractVumoPkg(dt::FilePath(message->filePath));
}

ASErr VumoFileFormatPlugin::CheckFileFormat(DTFileFormatMessage* message) {
    std::string local;
    (void)dt::SetPathFromDtPath(dt::FilePath(message->filePath), local);
    ZipPackage package(local);
    if (!package.IsValid())
        return kNotAPackageErr;

    // The host checks every file the user looks at, so the folder goes again before the answer.
    TempFolder folder(kTempFolderPrefix);
    if (!folder.Made())
        return kCantHappenErr;
    fs::path dir = folder.Path();
    // A descriptor that is there but cannot be read safely (damaged, larger or nested deeper
    // than the parser reads, stored in a form this loader cannot decode) keeps its version to
    // itself: the open would refuse the document or import one of a version this loader may not
    // read, so the check promises nothing. A missing or malformed descriptor still counts as the
    // version this plug-in reads.
    const bool extracted = package.ExtractFileToLocation(kDescriptorEntry, dir, DescriptorLimits());
    int version = kHighestPackageVersion;
    const ContainerFileParser::Reading reading =
        ContainerFileParser(dir / kDescriptorEntry).ReadVersion(version);
    folder.Remove();
    if ((!extracted && package.HasFile(kDescriptorEntry)) ||
        reading == ContainerFileParser::kNotReadSafely)
        return kCantHappenErr;
    return version > kHighestPackageVersion ? kCantHappenErr : kNoErr;
}

ASErr VumoFileFormatPlugin::ExtractVumoPkg(const dt::FilePath& file) {
    // The guard removes the folder should a host call throw; the paths below remove it
    // themselves so that a failure to remove reaches Message.
    TempFolder folder(kTempFolderPrefix);
    if (!folder.Made())
        return kCantHappenErr;
    const dt::FilePath hostFolder = LocalPath(folder.Path());

    std::string local;
    (void)dt::SetPathFromDtPath(file, local);
    ZipPackage package(local);

    // A document that does not unpack intact would open with artwork or colours missing or
    // corrupt; refuse it instead, so that the user is told.
    if (!package.ExtractToDirectory(folder.Path()) || !package.IsValid()) {
        ReportNotOpened(local, package.Failure());
        DeleteDirectoryAndContents(hostFolder);
        return kCantHappenErr;
    }

    const dt::FilePath artwork = LocalPath(folder.Path() / kArtworkFile);
    if (artwork.Exists(true, nullptr, nullptr)) {
        const ASErr error = ImportKvxFile(artwork);
        if (error != kNoErr) {
            DeleteDirectoryAndContents(hostFolder);
            return error;
        }
    }

    ASErr result = kNoErr;
    const dt::FilePath theme = LocalPath(folder.Path() / kColourThemeFile);
    if (theme.Exists(true, nullptr, nullptr))
        result = ImportCtmFile(theme);

    DeleteDirectoryAndContents(hostFolder);
    return result;
}

ASErr VumoFileFormatPlugin::ImportKvxFile(const dt::FilePath& file) {
    const ASErr error = ApplyFileFormatToFile(file, kArtworkOptions);
    if (error != kNoErr)
        return error;
    return EmbedLinkedObjects();
}

ASErr VumoFileFormatPlugin::ImportCtmFile(const dt::FilePath& file) {
    return ApplyFileFormatToFile(file, kColourThemeOptions);
}

ASErr VumoFileFormatPlugin::ApplyFileFormatToFile(dt::FilePath file, long options) {
    const int32_t flags = static_cast<int32_t>(options);
    DTFileFormatHandle format = nullptr;
    int32_t count = 0;
    const DTFilePathRef path = file.Ref();
    if (sDTFileFormat->FindMatchingFileFormats(flags, &path, 1, &format, &count) != kNoErr ||
        count == 0)
        return kNoImporterErr;
    HXPlugin* importer = nullptr;
    if (sDTFileFormat->GetFileFormatPlugin(format, &importer) != kNoErr)
        return kNoImporterErr;

    DTFileFormatMessage message;
    std::memset(&message, 0, sizeof(message));
    MessageHeader header(importer, &message);
    const dt::FilePath copy(file);
    message.fileFormat = format;
    message.option = flags;
    message.filePath = copy.Ref();
    file.GetAsHXPlatformFileSpec(message.spec);

    ASErr result = kNoErr;
    (void)sHXInterface->SendMessage(importer, kDTFileFormatCaller, kDTGoSelector, &message,
                                    &result);
    return result;
}

ASErr VumoFileFormatPlugin::EmbedLinkedObjects() {
    ArtSet set;
    if (set.CreateError() != kNoErr) {
        const ASErr error = set.CreateError();
        (void)set.Dispose();
        return error;
    }
    DTArtSpec placed;
    std::memset(&placed, 0, sizeof(placed));
    placed.type = kPlacedArt;
    ASErr error = sDTArtSet->MatchingArtSet(&placed, 1, set.Handle());
    if (error != kNoErr)
        return error;

    size_t count = 0;
    error = sDTArtSet->CountArtSet(set.Handle(), &count);
    if (error != kNoErr)
        return error;
    for (size_t i = 0; i < count; ++i) {
        DTArtHandle art = nullptr;
        (void)sDTArtSet->IndexArtSet(set.Handle(), i, &art);
        if (art == nullptr)
            continue;
        DTArtHandle embedded = nullptr;
        error = sDTPlaced->EmbedPlaced(art, &embedded, 0);
        if (error != kNoErr)
            return error;
        (void)sDTArt->SetArtUserAttr(embedded, kArtSelected, 0);
    }
    return set.Dispose();
}

ASErr VumoFileFormatPlugin::DeleteDirectoryAndContents(const dt::FilePath& folder) {
    std::string local;
    (void)dt::SetPathFromDtPath(folder, local);
    if (!local.empty())
        RemoveFolderTree(local);
    return kNoErr;
}

void VumoFileFormatPlugin::CStrToPStr(char* text, unsigned long size) {
    if (size == 0)
        return;
    dt::UnicodeString string(text, kDTPlatformEncoding);
    dt::PStr buffer(reinterpret_cast<unsigned char*>(text));
    unsigned long limit = size - 1 < kPascalLimit ? size - 1 : kPascalLimit;
    (void)string.getToBuffer(buffer, limit, kDTUTF8Encoding);
}
