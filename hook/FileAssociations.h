// FileAssociations: making the hosts the console user's default applications for the tablet
// document kinds "vumo" and "rtlx", and taking that back. The installer runs as the super-user,
// so each registration switches the effective user id to the console user and restores it.
#pragma once

#include "CustomHookSession.h"

// kVectorHostBundleID and kRasterHostBundleID are the bundle identifiers of the vector host
// Draftel and the raster host Rastelle.
extern const char kVectorHostBundleID[];
extern const char kRasterHostBundleID[];
// kNoHandlerBundleID is the handler value that means no application.
extern const char kNoHandlerBundleID[];

// registerFileType makes `bundleIdentifier` the console user's default handler, for all roles,
// of the dynamic type identifier of `extension`, which must be exactly "vumo" or "rtlx". Returns
// 0 when the handler store accepted it and 1 otherwise (unsupported extension, refusal, no
// console user, or an effective user id that could not be switched). The effective user id is
// the same after the call as before it.
int registerFileType(const CCustomHookSession& session, const char* extension,
                     const char* bundleIdentifier);

// deregisterFileType sets the console user's handler of `extension` to "com.apple.NoHandler";
// results as registerFileType.
int deregisterFileType(const CCustomHookSession& session, const char* extension);

// setAssociations registers "vumo" with the vector host and "rtlx" with the raster host and logs
// the outcome of each.
void setAssociations(const CCustomHookSession& session);

// removeAssociations deregisters "vumo" and "rtlx" and logs the outcome of each.
void removeAssociations(const CCustomHookSession& session);
