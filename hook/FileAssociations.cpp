/*
 * Sets the default application for two document kinds on behalf of the console user.
 * registerFileType does the work: it finds that user, takes on the user's effective id, maps the
 * extension to a type identifier, sets the handler and goes back to the former id. Deregistration
 * takes the same path with a handler value that stands for no application, and the set and remove
 * functions run it for both kinds and log the outcomes.
 */
#include "FileAssociations.h"

#include "ConsoleIdentity.h"
#include "system/ConsoleUser.h"
#include "system/LaunchServices.h"

#include <cstring>
#include <string>
#include <unistd.h>

const char kVectorHostBundleID[] = "com.orvex.draftel";
const char kRasterHostBundleID[] = "com.orvex.rastelle";
const char kNoHandlerBundleID[] = "com.apple.NoHandler";

namespace {

// The identifiers that the type-identifier service derives for the undeclared extensions.
const char kVumoTypeID[] = "dyn.ah62d4rv4ge81k7dbsm";
const char kRtlxTypeID[] = "dyn.ah62d4rv4ge81e7dxr3";

// kAllRoles: the handler is made the default for every role.
const uint32_t kAllRoles = 0xFFFFFFFFu;

// The match is exact and case-sensitive: "vumo" gives its identifier, while "VUMO" or ".vumo"
// gives null, which registerFileType logs as not supported.
const char* typeIdentifierFor(const char* extension) {
    if (std::strcmp(extension, "vumo") == 0)
        return kVumoTypeID;
    if (std::strcmp(extension, "rtlx") == 0)
        return kRtlxTypeID;
    return nullptr;
}

} // namespace

int registerFileType(const CCustomHookSession& session, const char* extension,
                     const char* bundleIdentifier) {
    orvex::sys::ConsoleUserInfo user;
    if (!orvex::sys::copyConsoleUser(user)) {
        session.log("FILEASSOC: No console user found, associations left unchanged");
        return 1;
    }
    session.log("FILEASSOC: Got console user: uid=" + std::to_string(user.uid) +
                ",gid=" + std::to_string(user.gid) + "\n");
    ConsoleIdentity consoleUser(user);
    if (!consoleUser.switched()) {
        session.log("FILEASSOC: Unable to set UID of console user");
        return 1;
    }
    session.log("FILEASSOC: Set UID and about to find UTI");
    int result = 1;
    // A null extension or bundle identifier is handled like an unsupported extension. Neither
    // branch below returns early, so the restore is reached either way.
    const char* typeID = extension && bundleIdentifier ? typeIdentifierFor(extension) : nullptr;
    if (!typeID) {
        session.log("FILEASSOC: Extension not supported");
    } else {
        session.log("FILEASSOC: UTI is:");
        session.log(typeID);
        const int32_t status =
            orvex::sys::setDefaultRoleHandlerForContentType(typeID, kAllRoles, bundleIdentifier);
        session.log("Out of setting role handler");
        result = status == 0 ? 0 : 1;
        session.log("FILEASSOC: Return value was: " + std::to_string(result) + "\n");
    }
    // A failed restore overrides the result: even an accepted registration is then reported as 1.
    if (!consoleUser.restore()) {
        // Going back to the id we started with is not refused by the system (it is the real
        // or the saved id); the line is there should it ever be.
        session.log("FILEASSOC: Unable to reset UID");
        return 1;
    }
    if (typeID)
        session.log("FILEASSOC: Reset UID, now finishing setting up file associations.");
    return result;
}

int deregisterFileType(const CCustomHookSession& session, const char* extension) {
    return registerFileType(session, extension, kNoHandlerBundleID);
}

void setAssociations(const CCustomHookSession& session) {
    // The two kinds are independent: a failure for vumo is logged and rtlx is still tried, with
    // its own switch of user id.
    session.log(registerFileType(session, "vumo", kVectorHostBundleID) != 0
                    ? "QVHK: Failed in setting VUMO association"
                    : "QVHK: Succeeded in setting VUMO association");
    session.log(registerFileType(session, "rtlx", kRasterHostBundleID) != 0
                    ? "QVHK: Failed in setting RTLX association"
                    : "QVHK: Succeeded in setting RTLX association");
}

void removeAssociations(const CCustomHookSession& session) {
    session.log(deregisterFileType(session, "vumo") != 0
                    ? "QVHK: Failed in removing VUMO association"
                    : "QVHK: Succeeded in removing VUMO association");
    session.log(deregisterFileType(session, "rtlx") != 0
                    ? "QVHK: Failed in removing RTLX association"
                    : "QVHK: Succeeded in removing RTLX association");
}
