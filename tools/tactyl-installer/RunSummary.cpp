#include "RunSummary.h"

namespace {

bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Lines that end a step which did not do its work. A first attach that failed is not among
// them: the hook tries again, and only "Mount failed" says it gave up.
const char* const gFailureLines[] = {
    "QVHK: File copy Failed",
    "QVHK: Plugin Deletion Failed",
    "QVHK: Failed in ",
    "QVHK: Error getting current media path",
    "QVHK: Error in creating mount point",
    "QVHK: Mount failed",
    "QVHK: Unmount failed",
    "QVHK: Error in removing tempMountPoint",
};

std::string counted(int count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace

void RunSummary::take(const std::string& line) {
    if (startsWith(line, "CAPS: Installed at..."))
        ++fHosts;
    else if (line == "QVHK: File copy Passed" || line == "QVHK: Plugin Deletion Passed")
        ++fPlugins;
    else if (startsWith(line, "QVHK: Succeeded in "))
        ++fAssociations;
    for (const char* failure : gFailureLines) {
        if (startsWith(line, failure))
            ++fFailures;
    }
}

std::string RunSummary::line(const std::string& verb, bool removing) const {
    std::string text =
        "tactyl-installer: " + verb + ": " + counted(fHosts, "host found", "hosts found") + ", " +
        counted(fPlugins, "plug-in", "plug-ins") + (removing ? " removed, " : " installed, ") +
        counted(fAssociations, "association", "associations") + (removing ? " reset" : " set");
    if (fFailures != 0)
        text += ", " + counted(fFailures, "step failed", "steps failed");
    return text;
}
