// ToolMessages: how tactyl-installer reports its failures, as "tactyl-installer: WHAT: MESSAGE"
// on standard error.
#pragma once

#include <string>

// kUsageStatus is the exit status of a malformed command line; kFailureStatus that of a failure.
const int kUsageStatus = 10; // as Info-ZIP's tools
const int kFailureStatus = 1;

// printUsage writes the usage lines to standard output (`toStdout`) or standard error.
void printUsage(bool toStdout);

// usageError writes "tactyl-installer: PROBLEM" and the usage to standard error and returns
// kUsageStatus.
int usageError(const std::string& problem);

// fail writes "tactyl-installer: WHAT: MESSAGE" and returns kFailureStatus.
int fail(const std::string& what, const std::string& message);

// failToLoadHook reports a hook library that could not be loaded, with what to do about it.
int failToLoadHook(const std::string& hookPath, const std::string& error);
