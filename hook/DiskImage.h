// DiskImage: attaching the plug-in disk image of the installation media at a private mount
// point with the disk-image tool, finding where it is already attached, and detaching it. The
// tool runs as a child process with an argument vector; every outcome is logged.
#pragma once

#include "CustomHookSession.h"

#include <string>

// createTempMountPoint creates a new, empty, private folder "/tmp/ZQVHK-" followed by 32 random
// characters (under ORVEX_ROOT) and hands out its path. Returns false when no folder could be
// made.
bool createTempMountPoint(const CCustomHookSession& session, std::string& mountPoint);

// mountDMG attaches the image `imagePath` read-only, unbrowsable and unverified at
// `mountPoint`. When the first attempt fails because the image is already attached elsewhere,
// that mount is detached and the attach is tried exactly once more. Returns true when the image
// is attached at `mountPoint`.
bool mountDMG(const CCustomHookSession& session, const std::string& imagePath,
              const std::string& mountPoint);

// unmountDMG detaches, forcibly, whatever is attached at `mountPoint`; true on success.
bool unmountDMG(const CCustomHookSession& session, const std::string& mountPoint);

// getExistingMountPoint asks the tool which images are attached ("info -plist", through a
// private temporary ".plist" file that is always removed again) and hands out the first mount
// point of the image whose path equals `imagePath` exactly. Returns false when the image is not
// attached, has no mount point, or the list cannot be obtained or read.
bool getExistingMountPoint(const CCustomHookSession& session, const std::string& imagePath,
                           std::string& mountPoint);
