// RunSummary: what one run of an install mode achieved, read from the hook's log as the
// installer's own log viewer would, and told in one closing line.
#pragma once

#include <string>

// RunSummary counts the outcomes that the hook logs: hosts found, plug-ins copied or deleted,
// associations set or reset, and the steps it reports as failed.
class RunSummary {
public:
    // take reads one logged line.
    void take(const std::string& line);

    // failed tells whether the hook reported a failed step.
    bool failed() const { return fFailures != 0; }

    // line returns the summary, e.g. "tactyl-installer: install: 2 hosts found, 2 plug-ins
    // installed, 2 associations set" (uninstall: "removed", "reset"), with ", N steps failed"
    // added when the hook reported failures.
    std::string line(const std::string& verb, bool removing) const;

private:
    int fHosts = 0;
    int fPlugins = 0;
    int fAssociations = 0;
    int fFailures = 0;
};
