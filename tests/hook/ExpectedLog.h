// ExpectedLog: the log lines the hook writes for each step, assembled into whole expected
// sequences by the tests. Run-time paths that the tests cannot know in advance (the mount point,
// the info file) are compared as the placeholders "<MP>" and "<INFO>".
#pragma once

#include <map>
#include <string>
#include <vector>

namespace hooktest {

// Lines is a log as the hook writes it, one entry per line.
typedef std::vector<std::string> Lines;

// append adds `more` to the end of `lines`.
void append(Lines& lines, const Lines& more);

// withPlaceholders replaces the mount point (the line after "QVHK: tempMountPointGenerated")
// by "<MP>" wherever it occurs, and the info file (the line after "QVHK: Begin extracting
// existing mount-point", when it is a path) by "<INFO>".
Lines withPlaceholders(const Lines& lines);

// slice returns the lines from the first `from` up to and including the first `to` after it
// (to the end when `to` does not follow).
Lines slice(const Lines& lines, const std::string& from, const std::string& to);

// modeLines wraps the lines of the working phase in the banners of one whole mode, in the
// installer's order; `mode` is "Install", "Reinstall" or "Uninstall".
Lines modeLines(const std::string& mode, const Lines& work);

// kProductNames are the product names of the five rows in order.
extern const char* const kProductNames[5];
// kPayloadIDs are the payload identifiers of the five rows in order.
extern const char* const kPayloadIDs[5];
// kFolderNames are the products' own folders of the five rows in order.
extern const char* const kFolderNames[5];

// discoveryLines is the discovery of a run in which the rows in `found` (index to folder) are
// installed, those in `notInstalled` recorded with install state 0 and all others unknown.
Lines discoveryLines(const std::map<int, std::string>& found,
                     const std::vector<int>& notInstalled = {});

// serviceManagerLines is removeOLDPlugins for the sandbox `root`.
Lines serviceManagerLines(const std::string& root);

// mediaLines is the start of installPlugins up to the created mount point.
Lines mediaLines(const std::string& mediaPath, const std::string& mediaFolder);

// mountLines is a first-time successful attach of `image`.
Lines mountLines(const std::string& image);

// copyLines is the copy of one plug-in into one host; an empty `error` means it passed.
Lines copyLines(const std::string& source, const std::string& oldTarget, const std::string& target,
                const std::string& error = "");

// unmountLines is the detach after the copies and the removal of the mount point.
Lines unmountLines();

// associationLines is setAssociations (`set` true) or removeAssociations, all succeeding.
Lines associationLines(unsigned uid, unsigned gid, bool set);

// kVumoType and kRtlxType are the hook's type identifiers for "vumo" and "rtlx".
extern const char kVumoType[];
extern const char kRtlxType[];

} // namespace hooktest
