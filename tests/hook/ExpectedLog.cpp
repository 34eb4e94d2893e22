/*
 * Assembles the log that a test expects from small functions, each returning fresh Lines for one
 * step, so that steps can be chained with append and compared as a whole. Recorded logs are
 * prepared from the other side: withPlaceholders swaps run-time paths for fixed marks and slice
 * cuts out the part of interest. Some builders already contain "<MP>", so a recorded log must go
 * through withPlaceholders before it can equal them. The only shared state is constant tables,
 * indexed by product row.
 */
#include "ExpectedLog.h"

namespace hooktest {

// The three tables are parallel: one index means the same product in each, and discoveryLines uses
// that index as its row number. Reordering one table alone would pair a name with another
// product's identifier or folder.
const char* const kProductNames[5] = {"Orvex Draftel KX5", "Orvex Draftel KX5.1",
                                      "Orvex Rastelle KX5 Core", "Orvex Rastelle KX5.1 Core",
                                      "Orvex Rastelle KX6 Core"};
const char* const kPayloadIDs[5] = {
    "{C8F3A064-5D29-4E1B-8C47-3A9B6E2D1C43}", "{E05B2F76-1C4A-4D92-A3E8-7B6C5D4E3F54}",
    "{3C0A5E11-2B7D-4F60-9A21-5D8E0B4C7F10}", "{6E2B9D40-7A15-4C83-8F5E-1B0C2D3E4F21}",
    "{A4D17C52-9E08-4B3A-B6C9-2F7E1D0A8B32}"};
const char* const kFolderNames[5] = {"/Orvex Draftel KX5", "/Orvex Draftel KX5.1",
                                     "/Orvex Rastelle KX5", "/Orvex Rastelle KX5.1",
                                     "/Orvex Rastelle KX6"};
const char kVumoType[] = "dyn.ah62d4rv4ge81k7dbsm";
const char kRtlxType[] = "dyn.ah62d4rv4ge81e7dxr3";

// `more` must be a different vector from `lines`, because insert may not take its range from the
// vector it is growing.
void append(Lines& lines, const Lines& more) {
    lines.insert(lines.end(), more.begin(), more.end());
}

namespace {

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    // An empty `from` is found at every position, so the loop would insert `to` without end. This
    // happens in practice: withPlaceholders passes an empty mount point when the log has none.
    if (from.empty())
        return;
    // The search resumes behind the inserted text, so a replacement is not itself searched again.
    for (std::string::size_type pos = 0; (pos = text.find(from, pos)) != std::string::npos;
         pos += to.size())
        text.replace(pos, from.size(), to);
}

// Gives the first path that directly follows `label`, or an empty string when there is none. A
// label followed by something other than a path is skipped and the search goes on to its next
// occurrence.
std::string lineAfter(const Lines& lines, const std::string& label) {
    // Comparing i + 1 with the size, rather than i with size() - 1, keeps an empty log from
    // wrapping round to a huge bound.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] == label && !lines[i + 1].empty() && lines[i + 1][0] == '/')
            return lines[i + 1];
    }
    return std::string();
}

} // namespace

Lines withPlaceholders(const Lines& lines) {
    const std::string mountPoint = lineAfter(lines, "QVHK: tempMountPointGenerated");
    const std::string info = lineAfter(lines, "QVHK: Begin extracting existing mount-point");
    Lines out = lines;
    for (std::string& line : out) {
        // The info file is matched as a whole line and before the mount point is replaced; if its
        // path contained the mount point, replacing that first would make this comparison fail.
        if (!info.empty() && line == info)
            line = "<INFO>";
        replaceAll(line, mountPoint, "<MP>");
    }
    return out;
}

Lines slice(const Lines& lines, const std::string& from, const std::string& to) {
    Lines out;
    bool inside = false;
    for (const std::string& line : lines) {
        if (!inside && line == from)
            inside = true;
        if (inside) {
            out.push_back(line);
            // The size test keeps the opening line from also ending the slice when `from` equals
            // `to`: cutting {a, b, a, c} from a to a gives {a, b, a}, not {a}. If `from` never
            // occurs, the result is empty.
            if (line == to && out.size() > 1)
                break;
        }
    }
    return out;
}

Lines modeLines(const std::string& mode, const Lines& work) {
    const bool uninstall = mode == "Uninstall";
    const std::string pre = "QVHK: In PrePayload" + mode + "Proc";
    const std::string post = "QVHK: In PostPayload" + mode + "Proc";
    Lines lines = {"In " + mode + "SessionOpenProc", "In " + mode + "PreSystemCheckProc", pre};
    // Uninstalling works before the payload is removed, so its lines stand between the pre and
    // post banners; the other modes work after the post banner. With "Install" and one work line
    // w, the order is open, check, pre, post, w, close.
    if (uninstall)
        append(lines, work);
    lines.push_back(post);
    if (!uninstall)
        append(lines, work);
    lines.push_back("In " + mode + "SessionCloseProc");
    return lines;
}

Lines discoveryLines(const std::map<int, std::string>& found,
                     const std::vector<int>& notInstalled) {
    Lines lines;
    for (int row = 0; row < 5; ++row) {
        lines.push_back("CAPS: Checking...");
        lines.push_back(kProductNames[row]);
        auto it = found.find(row);
        bool stateZero = false;
        for (int n : notInstalled)
            stateZero = stateZero || n == row;
        // A row listed in both arguments counts as installed. With found = {1: "/A"} and
        // notInstalled = {2}, row 1 gives four lines and the other four rows three each, so the
        // closing line makes 17.
        if (it != found.end()) {
            lines.push_back("CAPS: Installed at...");
            lines.push_back(it->second);
        } else if (stateZero) {
            lines.push_back("CAPS: Product not installed state");
        } else {
            lines.push_back("CAPS: Error getting installed state. Treating as not installed");
        }
    }
    lines.push_back("CAPS: Closing PDB Session");
    return lines;
}

// The folders are joined straight to `root`, so it must not end in a slash. Their order is part of
// the expectation, since logs are compared line by line.
Lines serviceManagerLines(const std::string& root) {
    Lines lines = {"QVHK: Uninstalling Plugins from Service Manager"};
    for (const char* folder :
         {"/Library/Application Support/Orvex/KX5ServiceManager/extensions/OrvexRTLXPlugin_mac",
          "/Library/Application Support/Orvex/KX5.5ServiceManager/extensions/OrvexRTLXPlugin_mac",
          "/Library/Application Support/Orvex/KX5ServiceManager/extensions/OrvexVumosPlugin_mac",
          "/Library/Application Support/Orvex/KX5.5ServiceManager/extensions/"
          "OrvexVumosPlugin_mac"})
        lines.push_back("QVHK: Removing... " + root + folder);
    lines.push_back("QVHK: Finished removing plugins from ServiceManager");
    return lines;
}

Lines mediaLines(const std::string& mediaPath, const std::string& mediaFolder) {
    return {"QVHK: Installing Plugins",
            "QVHK: Getting current media path",
            mediaPath,
            "QVHK: Removing filename from mediapath",
            mediaFolder,
            "QVHK: Generating tempMountPoint",
            "QVHK: tempMountPointGenerated",
            "<MP>"};
}

Lines mountLines(const std::string& image) {
    return {"QVHK: Mounting dmg",
            image,
            "QVHK: Mount point",
            "<MP>",
            "QVHK: Mounted Successfully",
            "QVHK: Mount Successful",
            "QVHK: Plugins.qdmg mounted beginning actual installation"};
}

Lines copyLines(const std::string& source, const std::string& oldTarget, const std::string& target,
                const std::string& error) {
    Lines lines = {"QVHK: Source...", source, "QVHK: OLD Target...", oldTarget,
                   "QVHK: Target...", target};
    // A pass adds one line and a failure two, so the result has seven or eight lines.
    if (error.empty()) {
        lines.push_back("QVHK: File copy Passed");
    } else {
        lines.push_back("QVHK: File copy Failed");
        lines.push_back(error);
    }
    return lines;
}

Lines unmountLines() {
    return {"QVHK: Unmounted Successfully", "QVHK: Unmount Successful",
            "QVHK: tempMountPoint removed"};
}

Lines associationLines(unsigned uid, unsigned gid, bool set) {
    Lines lines;
    // The newline at the end belongs to the entry, as it does for the return value line below;
    // without it the comparison with the recorded log fails.
    const std::string user = "FILEASSOC: Got console user: uid=" + std::to_string(uid) +
                             ",gid=" + std::to_string(gid) + "\n";
    // Each kind gives seven lines from the registration and one closing line, 16 in all, with
    // "VUMO" first.
    for (const char* kind : {"VUMO", "RTLX"}) {
        append(lines, {user, "FILEASSOC: Set UID and about to find UTI",
                       "FILEASSOC: UTI is:", std::string(kind) == "VUMO" ? kVumoType : kRtlxType,
                       "Out of setting role handler", "FILEASSOC: Return value was: 0\n",
                       "FILEASSOC: Reset UID, now finishing setting up file associations."});
        lines.push_back(std::string("QVHK: Succeeded in ") + (set ? "setting " : "removing ") +
                        kind + " association");
    }
    return lines;
}

} // namespace hooktest
