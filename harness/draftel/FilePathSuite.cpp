// "DT File Path Suite": host paths are local paths held as UTF-8 text.

#include "Host.h"
#include "HostSuites.h"
#include "Utf8.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/stat.h>

namespace draftel {

namespace {

Host* H() {
    return Host::current();
}

// Null covers every unusable case alike: no host, a null pointer, an empty reference or one the
// host does not know. The text belongs to the host and is gone once the path is destroyed.
const std::string* PathText(const DTFilePathRef* path) {
    return path && *path && H() ? H()->pathOf(*path) : nullptr;
}

// The old path is destroyed before the new one is made, so `text` must not refer to the string
// that `target` holds. The caller checks beforehand that a host exists and that `target` is not
// null.
void StorePath(DTFilePathRef* target, const std::string& text) {
    if (*target && H()->pathOf(*target))
        H()->destroyPath(*target);
    *target = H()->newPath(text);
}

void StoreString(DTUnicodeStringRef* target, const std::string& text) {
    std::u32string decoded;
    if (!DecodeUtf8(text, decoded))
        decoded.assign(text.begin(), text.end()); // keep the bytes as Latin-1 characters
    // A string the host knows is rewritten in place and its reference keeps its value; otherwise a
    // new string is made.
    if (*target) {
        if (std::u32string* held = H()->stringOf(*target)) {
            *held = std::move(decoded);
            return;
        }
    }
    *target = H()->newString(std::move(decoded));
}

// Clearing the reference makes a second call on the same variable harmless: it finds null and
// still succeeds.
ASErr Destroy(DTFilePathRef* path) {
    if (!H() || !path)
        return kBadParameterErr;
    if (*path)
        H()->destroyPath(*path);
    *path = nullptr;
    return kNoErr;
}

ASErr Copy(const DTFilePathRef* source, DTFilePathRef* target) {
    if (!H() || !source || !target)
        return kBadParameterErr;
    if (source == target)
        return kNoErr;
    // Copying an empty path empties the target too, releasing what it held.
    if (!*source) {
        (void)Destroy(target);
        return kNoErr;
    }
    const std::string* text = PathText(source);
    if (!text)
        return kBadParameterErr;
    // Two different variables can hold the same reference. StorePath would then destroy the very
    // string `text` points to, so the text is copied first.
    std::string copy = *text;
    StorePath(target, copy);
    return kNoErr;
}

DTBoolean Exists(const DTFilePathRef* path, DTBoolean resolveLinks, DTUnicodeStringRef* longPath,
                 DTBoolean* isFile) {
    const std::string* text = PathText(path);
    if (isFile)
        *isFile = false;
    if (!text)
        return false;
    struct stat info = {};
    // With resolveLinks a link is judged by its destination, so a dangling link does not exist.
    // Without it the link itself is examined: it exists but is not reported as a file, since only
    // regular files are.
    int status = resolveLinks ? stat(text->c_str(), &info) : lstat(text->c_str(), &info);
    if (status != 0)
        return false;
    if (isFile)
        *isFile = S_ISREG(info.st_mode);
    if (longPath)
        StoreString(longPath, std::filesystem::absolute(*text).string());
    return true;
}

// Only the text is converted; the disk is not consulted, so the path may name something that does
// not exist yet.
ASErr Create(const DTUnicodeStringRef* path, DTBoolean, DTFilePathRef* out) {
    if (!H() || !path || !*path || !out)
        return kBadParameterErr;
    const std::u32string* text = H()->stringOf(*path);
    if (!text)
        return kBadParameterErr;
    *out = H()->newPath(EncodeUtf8(*text));
    return kNoErr;
}

ASErr GetFullPath(const DTFilePathRef* path, DTBoolean, DTUnicodeStringRef* out) {
    const std::string* text = PathText(path);
    if (!text || !out)
        return kBadParameterErr;
    std::error_code error;
    // absolute puts the working directory before a relative path, so "art/x.dt" in /home becomes
    // "/home/art/x.dt"; it does not resolve links. The overload with an error code reports failure
    // without a filesystem exception.
    std::filesystem::path full = std::filesystem::absolute(*text, error);
    if (error)
        return kBadParameterErr;
    StoreString(out, full.string());
    return kNoErr;
}

ASErr GetAsHXPlatformFileSpec(const DTFilePathRef* path, HXPlatformFileSpecification* spec) {
    const std::string* text = PathText(path);
    if (!text || !spec)
        return kBadParameterErr;
    FillPlatformSpec(*text, *spec);
    return kNoErr;
}

// The numbers in the reserved names are slot positions: Exists is slot 13, between reserved3_12
// and reserved14. Keep each function in its slot, as plug-ins call through the table's layout.
DTFilePathSuite MakePaths() {
    DTFilePathSuite s = {};
    s.reserved0 = Unimplemented;
    s.Destroy = Destroy;
    s.Copy = Copy;
    FillUnused(s.reserved3_12);
    s.Exists = Exists;
    s.reserved14 = Unimplemented;
    s.Create = Create;
    FillUnused(s.reserved16_23);
    s.GetFullPath = GetFullPath;
    FillUnused(s.reserved25_31);
    s.GetAsHXPlatformFileSpec = GetAsHXPlatformFileSpec;
    return s;
}

const DTFilePathSuite kPaths = MakePaths();

} // namespace

void FillPlatformSpec(const std::string& path, HXPlatformFileSpecification& spec) {
    std::memset(&spec, 0, sizeof(spec));
    std::filesystem::path local(path);
    spec.vRefNum = -1;
    // The folder is represented by a hash of its path, masked to 31 bits so the id is not
    // negative. Files in one folder share an id within a run, but different folders can collide,
    // so it cannot be turned back into a path.
    spec.parID =
        static_cast<int32_t>(std::hash<std::string>()(local.parent_path().string()) & 0x7FFFFFFF);
    // The name is stored with its length in the first byte, hence the limit of one less than the
    // array: "/a/b/x.dt" gives 4 followed by "x.dt".
    std::string name = CutUtf8(local.filename().string(), sizeof(spec.name) - 1);
    spec.name[0] = static_cast<unsigned char>(name.size());
    std::memcpy(spec.name + 1, name.data(), name.size());
}

void OfferFilePathSuite(SuiteCatalog& catalog) {
    catalog.offer(kDTFilePathSuite, kDTFilePathSuiteVersion, &kPaths);
}

} // namespace draftel
