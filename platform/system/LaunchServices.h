// LaunchServices: the per-user store of default role handlers (which application opens which
// content type). Each user's handlers live in ~/.config/orvex/default-handlers, one
// "type=handler" line per content type; the home folder comes from the user database and is
// prefixed with ORVEX_ROOT. The store acts for the process's effective user, so a caller running
// as the super-user switches its effective user id to act for somebody else.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace orvex::sys {

// LaunchServicesStatus is the result of a store operation; 0 means success.
enum LaunchServicesStatus : int32_t {
    kLSStoreNoError = 0,
    // kLSStoreUnknownUser: the effective user id is not in the user database.
    kLSStoreUnknownUser = -1,
    // kLSStoreBadArgument: an empty type, or a type or handler holding '=', a line break or NUL.
    kLSStoreBadArgument = -2,
    // kLSStoreWriteFailed: the handler file or its folder could not be written.
    kLSStoreWriteFailed = -3,
    // kLSStoreReadFailed: the handler file could not be read, or is not a regular file (a link
    // in its place is not followed).
    kLSStoreReadFailed = -4,
};

// defaultHandlersFile returns the handler file of user `uid`, or "" when the user database
// does not know the user.
std::string defaultHandlersFile(uid_t uid);

// setDefaultRoleHandlerForContentType makes `handler` the default handler of `contentType` for
// the roles in `roleMask`, for the effective user. The file is replaced atomically; its folder
// chain below the home folder is created when missing. Returns a LaunchServicesStatus.
int32_t setDefaultRoleHandlerForContentType(const std::string& contentType, uint32_t roleMask,
                                            const std::string& handler);

// copyDefaultRoleHandlerForContentType reads the effective user's handler of `contentType`
// into `handler`; false when none is recorded.
bool copyDefaultRoleHandlerForContentType(const std::string& contentType, std::string& handler);

} // namespace orvex::sys
