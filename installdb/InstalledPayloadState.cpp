// The installed-state lookup: where an installed payload lives now. It starts from the folder the
// installer recorded and checks the payload's configuration file; when that is gone it looks for
// the file's new place in the payload cache (matched against the media database's path
// template), then for the payload's key folder through its stored file-system alias.
#include "ProductDb.h"

#include "CapsiDataStore.h"
#include "CapsiResult.h"
#include "MediaDb.h"
#include "PcdDb.h"
#include "ProductDbStore.h"
#include "plat_utils.h"

#include <cstring>

using namespace installdb;

namespace {

const char kInstallDirToken[] = "[INSTALLDIR]";
const char kInstallDirKey[] = "INSTALLDIR";
const char kConfigPathKey[] = "HVTConfigPath";
// Moving a product folder to the trash keeps its alias resolvable; such a place does not count.
const char kTrashFolder[] = "/.Trash/";
const int kPayloadDomain = 0;
const int kSecondInstallDirDomain = 5;
const int kCacheConfigPathDomain = 1;

// Lookup holds the working values of one lookup.
struct Lookup {
    Lookup(CapsSession* session, const char* payloadID) : session(session), payloadID(payloadID) {}

    CapsSession* session;
    const char* payloadID;
    int state = kPdbNotInstalled;
    int result = kCapsiOK;
    bool configKnown = false; // a configuration path is recorded
    std::string recordedFolder;
    std::string resultFolder;
    std::string recordedConfigPath;
    std::string relativeConfigPath;
    std::string newConfigPath;
};

// readValue reads a domain-0 style value of the payload; `value` is empty unless the read gave
// a non-empty text.
int readValue(const Lookup& lookup, int domain, const char* key, std::string& value) {
    const char* text = nullptr;
    int result = pdbGetPayloadData(lookup.session, lookup.payloadID, domain, key, &text);
    value = result == kCapsiOK && text ? text : "";
    return result;
}

// folderOfTemplate strips the matching trailing components of `pathTemplate` from `path` and
// sets `folder` to what stands for "[INSTALLDIR]"; false when the rest of the template is
// anything else.
bool folderOfTemplate(const std::string& pathTemplate, const std::string& path,
                      std::string& folder) {
    std::string restOfTemplate = pathTemplate, restOfPath = path;
    EliminateMatchingPathComponentsFromEnd(restOfTemplate, restOfPath, kInstallDirToken);
    if (restOfTemplate != kInstallDirToken)
        return false;
    folder = restOfPath;
    return true;
}

// findMovedConfigFile looks the payload's configuration file up in the payload cache, where the
// installer keeps its current path. True when the cached path names an existing file other than
// the recorded one and the media database's template for it yields the new install folder.
bool findMovedConfigFile(Lookup& lookup) {
    CapsSession* cache = nullptr;
    lookup.result = pcdOpenSessionNoCreate(&cache);
    if (lookup.result != kCapsiOK)
        return false;
    const char* text = nullptr;
    lookup.result =
        pcdGetDomainData(cache, kCacheConfigPathDomain, lookup.payloadID, kConfigPathKey, &text);
    // The value lives in the cache session's pool, which closing frees.
    std::string cachedPath = lookup.result == kCapsiOK && text ? text : "";
    pcdCloseSession(cache);
    if (cachedPath.empty() || cachedPath == lookup.recordedConfigPath ||
        !capsiFileExists(cachedPath))
        return false;

    lookup.resultFolder.clear();
    bool found = false;
    CapsSession* media = nullptr;
    if (mdbOpenSessionNoCreate(&media) == kCapsiOK && media) {
        const char* pathTemplate = nullptr;
        if (mdbGetPayloadData(media, lookup.payloadID, kPayloadDomain, kConfigPathKey,
                              &pathTemplate) == kCapsiOK &&
            pathTemplate)
            found = folderOfTemplate(pathTemplate, cachedPath, lookup.resultFolder);
        mdbCloseSession(media);
    }
    if (found)
        lookup.newConfigPath = cachedPath;
    return found;
}

// checkConfigFile is the configuration-file step; true when the lookup is settled by it.
bool checkConfigFile(Lookup& lookup) {
    int result = readValue(lookup, kPayloadDomain, kConfigPathKey, lookup.recordedConfigPath);
    if (result != kCapsiOK && result != kCapsiNotFound)
        lookup.result = result;
    if (lookup.recordedConfigPath.empty())
        return false;
    size_t at = lookup.recordedConfigPath.find(lookup.recordedFolder);
    if (at != std::string::npos)
        lookup.relativeConfigPath =
            lookup.recordedConfigPath.substr(at + lookup.recordedFolder.size());
    lookup.configKnown = true;
    if (capsiFileExists(lookup.recordedConfigPath)) {
        lookup.state = kPdbInstalledHere;
        lookup.resultFolder = lookup.recordedFolder;
        return !lookup.relativeConfigPath.empty();
    }
    lookup.state = kPdbInstalledLost;
    if (!findMovedConfigFile(lookup))
        return false;
    lookup.state = kPdbInstalledMoved;
    return true;
}

// checkKeyFolder is the key-folder step: the folder that identifies the installation, found
// through its stored alias wherever it was moved.
void checkKeyFolder(Lookup& lookup) {
    CapsiDataStore* store = lookup.session->store;
    const char* text = nullptr;
    int result = store->querySingle(&text,
                                    "SELECT value FROM payload_data WHERE payloadID = '%q' AND "
                                    "domain = %d AND key = 'KeyFolder'",
                                    lookup.payloadID, kPayloadDomain);
    if (result == kCapsiNotFound) {
        if (lookup.configKnown && lookup.state != kPdbInstalledHere &&
            lookup.state != kPdbInstalledMoved)
            lookup.state = kPdbInstalledLost;
        return;
    }
    if (result != kCapsiOK) {
        lookup.result = result;
        return;
    }
    if (!text || !*text)
        return;
    std::string keyFolderTemplate = text;

    lookup.result = store->querySingle(&text,
                                       "SELECT value FROM payload_data WHERE payloadID = '%q' "
                                       "AND domain = %d AND key = 'KeyFolderAlias'",
                                       lookup.payloadID, kPayloadDomain);
    if (lookup.result != kCapsiOK) {
        if (lookup.result == kCapsiNotFound)
            lookup.state = kPdbInstalledLost;
        return;
    }
    // Without an alias nothing can be resolved, so nothing is known to have moved.
    if (!text || !*text)
        return;

    std::string resolved, keyFolder;
    if (!pdbiGetAliasDataStringToPath(text, resolved) ||
        resolved.find(kTrashFolder) != std::string::npos ||
        !folderOfTemplate(keyFolderTemplate, resolved, keyFolder)) {
        lookup.result = kCapsiNotFound;
        lookup.state = kPdbInstalledLost;
        return;
    }
    if (lookup.configKnown && !lookup.relativeConfigPath.empty()) {
        std::string configPath = keyFolder + lookup.relativeConfigPath;
        if (capsiFileExists(configPath)) {
            lookup.newConfigPath = configPath;
            lookup.state = kPdbInstalledMoved;
            lookup.resultFolder = keyFolder;
        } else {
            lookup.state = kPdbInstalledLost;
        }
    } else if (keyFolder != lookup.recordedFolder) {
        lookup.state = kPdbInstalledMoved;
        lookup.resultFolder = keyFolder;
    }
}

// finish writes a found new place back when asked to and hands the folder out.
int finish(Lookup& lookup, const char** folder, bool update) {
    if (lookup.resultFolder.empty())
        return lookup.result;
    if (update && lookup.state == kPdbInstalledMoved) {
        lookup.result = pdbSetPayloadData(lookup.session, lookup.payloadID, kPayloadDomain,
                                          kInstallDirKey, lookup.resultFolder.c_str());
        if (lookup.result == kCapsiOK && lookup.configKnown && !lookup.newConfigPath.empty())
            lookup.result = pdbSetPayloadData(lookup.session, lookup.payloadID, kPayloadDomain,
                                              kConfigPathKey, lookup.newConfigPath.c_str());
    }
    if (folder) {
        size_t size = lookup.resultFolder.size() + 1;
        char* copy = static_cast<char*>(lookup.session->store->allocBuffer(size));
        if (!copy)
            return kCapsiNoMemory;
        std::memcpy(copy, lookup.resultFolder.c_str(), size);
        *folder = copy;
    }
    return lookup.result;
}

} // namespace

extern "C" {

int pdbGetSetInstalledPayloadState(CapsSession* session, const char* payloadID, int* state,
                                   const char** folder, bool update) {
    if (!session || !payloadID || !state)
        return kCapsiBadArgument;
    if (folder)
        *folder = nullptr;
    *state = kPdbNotInstalled;
    if (!session->store)
        return kCapsiNoStore;

    Lookup lookup(session, payloadID);
    int result = readValue(lookup, kPayloadDomain, kInstallDirKey, lookup.recordedFolder);
    if (result != kCapsiOK)
        result = readValue(lookup, kSecondInstallDirDomain, kInstallDirKey, lookup.recordedFolder);
    if (result != kCapsiOK || lookup.recordedFolder.empty())
        return result;
    lookup.resultFolder = lookup.recordedFolder;
    lookup.state = kPdbInstalledHere;

    if (!checkConfigFile(lookup))
        checkKeyFolder(lookup);
    result = finish(lookup, folder, update);
    *state = lookup.state;
    return result;
}

int pdbGetInstalledPayloadState(CapsSession* session, const char* payloadID, int* state,
                                const char** folder) {
    if (!session || !payloadID || !state || !folder)
        return kCapsiBadArgument;
    *state = kPdbNotInstalled;
    *folder = nullptr;
    int installState = kPdbStateRegistered;
    int result = pdbGetInstallState(session, payloadID, &installState);
    if (result != kCapsiOK || installState != kPdbStateInstalled)
        return result;
    return pdbGetSetInstalledPayloadState(session, payloadID, state, folder, false);
}

int pdbCanApplyUpdateForInventory(CapsSession* session, const char* channelID, bool* canApply) {
    if (!session || !channelID || !canApply)
        return kCapsiBadArgument;
    *canApply = false;
    CapsSession* media = nullptr;
    int result = mdbOpenSessionNoCreate(&media);
    if (result != kCapsiOK || !media)
        return result;
    const char** payloadIDs = nullptr;
    result = mdbGetPayloadsForInventory(media, channelID, &payloadIDs);
    // A failed lookup does not end the walk; the last one's code is reported.
    for (const char** id = result == kCapsiOK ? payloadIDs : nullptr; id && *id; ++id) {
        int state = kPdbNotInstalled;
        const char* folder = nullptr;
        result = pdbGetInstalledPayloadState(session, *id, &state, &folder);
        if (result != kCapsiOK)
            continue;
        if (state == kPdbInstalledHere || state == kPdbInstalledMoved) {
            *canApply = true;
        } else if (state == kPdbInstalledLost) {
            *canApply = false;
            break;
        }
    }
    mdbCloseSession(media);
    return result;
}

bool pdbGetAliasDataForFile(const std::string& path, std::string& aliasText) {
    return pdbiGetAliasDataForFile(path, aliasText);
}

} // extern "C"
