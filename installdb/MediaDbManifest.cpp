// The setup manifest of an installation medium.
#include "MediaDb.h"

#include "plat_utils.h"

#include <sys/stat.h>

// Reads a medium's payloads/setup.xml whole into memory of the session's store, looking for the
// file before the store, so a missing manifest gives 8 even when the session has no store.
extern "C" int GetSetupManifest(CapsSession* session, const char* mediaFolder, char** buffer) {
    if (!session || !buffer)
        return kCapsiBadArgument;
    std::string payloads, manifest;
    if (!mediaFolder || !capsiPathExists(mediaFolder) ||
        !capsiPathAppend(mediaFolder, "payloads", payloads) ||
        !capsiPathAppend(payloads, "setup.xml", manifest) || !capsiFileExists(manifest))
        return kCapsiNotFound;
    if (!session->store)
        return kCapsiNoStore;

    FILE* file = openFile(manifest);
    if (!file)
        return kCapsiNotFound;
    struct stat status;
    if (fstat(fileno(file), &status) != 0 || status.st_size < 0) {
        std::fclose(file);
        return kCapsiNotFound;
    }
    size_t size = static_cast<size_t>(status.st_size);
    // The extra byte holds the closing zero, so an empty manifest gives an empty string.
    char* bytes = static_cast<char*>(session->store->allocBuffer(size + 1));
    if (!bytes) {
        std::fclose(file);
        return kCapsiNoMemory;
    }
    size_t got = 0;
    // fread may deliver less than asked, so reading goes on until the size is reached or nothing
    // more comes.
    while (got < size) {
        size_t read = std::fread(bytes + got, 1, size - got, file);
        if (read == 0)
            break;
        got += read;
    }
    bytes[got] = '\0';
    std::fclose(file);
    *buffer = bytes;
    return kCapsiOK;
}
