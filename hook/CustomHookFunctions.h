// CustomHookFunctions: the hook's two task runs, putting the loader plug-ins into every
// installed host (after the installer's payload is in place) and taking them out again (before
// the installer removes its payload). Every step logs; no failure stops the installer.
#pragma once

#include "CustomHookSession.h"

#include <string>

// runInstallationTasks finds the installed hosts; with none it logs and stops. Otherwise it
// removes plug-ins of older releases, installs the current ones from the media's disk image and
// sets the file associations. Always returns 0.
int runInstallationTasks(const CCustomHookSession& session);

// removeOLDPlugins deletes the plug-in folders of the older registration service (under
// ORVEX_ROOT); missing folders and failures are ignored. Always returns 0.
int removeOLDPlugins(const CCustomHookSession& session);

// installPlugins attaches "Plugins.qdmg" from the folder of the installer property "mediaPath"
// at a fresh mount point and copies each loader into every found host of its family, never
// replacing an item already at the target; then detaches the image and removes the mount
// point. Always returns 0.
int installPlugins(const CCustomHookSession& session);

// runUnInstallationTasks finds the installed hosts; with none it logs and stops. Otherwise it
// removes the current plug-ins and the file associations. Always returns 0.
int runUnInstallationTasks(const CCustomHookSession& session);

// removePlugins deletes the current loader from every found host and then its folder when
// nothing else is left in it. Always returns 0.
int removePlugins(const CCustomHookSession& session);

// deletingLastPathComponent returns `path` without its last component, as the platform's path
// strings do: "/a/b/c" gives "/a/b", "/c" gives "/", "c" gives "".
std::string deletingLastPathComponent(const std::string& path);

// appendingPathComponent joins `folder` and `component` with exactly one "/" between them
// (none when `folder` is empty).
std::string appendingPathComponent(const std::string& folder, const std::string& component);
