#ifndef ORVEX_TESTS_SHELLPROBE_H
#define ORVEX_TESTS_SHELLPROBE_H

// The C interface of ShellProbe.so, a test plug-in built from the shell's sources whose object is
// the base Plugin with every operation recorded. The tests resolve these symbols with dlsym.

#include "sdk/DraftelSuites.h"

#include <cstddef>
#include <cstdint>

extern "C" {

// ProbeTakeLog copies the names of the operations called since the last take, separated by
// spaces, into `out` and clears the record.
typedef void (*ProbeTakeLogProc)(char* out, size_t size);

// ProbeSetResult makes the next recorded handler return `code` instead of its base result.
typedef void (*ProbeSetResultProc)(ASErr code);

// ProbeSetPurge makes Purge report that it released something.
typedef void (*ProbeSetPurgeProc)(int released);

// ProbeSetTime makes the shell's clock read `seconds`; a negative value restores std::time.
typedef void (*ProbeSetTimeProc)(int64_t seconds);

// ProbeMessage calls Plugin::Message of the object directly and returns its raw result.
typedef ASErr (*ProbeMessageProc)(void* globals, const char* caller, const char* selector,
                                  void* message);

// ProbeLock calls LockPlugin; ProbeGetPluginName calls GetPluginName.
typedef ASErr (*ProbeLockProc)(void* globals, unsigned char lock);
typedef size_t (*ProbeGetPluginNameProc)(void* globals, char* name, unsigned int len);

// ProbeDefaultError calls Plugin::DefaultError.
typedef void (*ProbeDefaultErrorProc)(HXPlugin* plugin, ASErr error);

// ProbeNew calls the plug-in's global operator new in form 0 (scalar), 1 (array), 2 (no-throw
// scalar) or 3 (no-throw array); ProbeDelete the matching delete.
typedef void* (*ProbeNewProc)(int form, size_t size);
typedef void (*ProbeDeleteProc)(int form, void* block);

// ProbeGetToBuffer makes dt::UnicodeString(text, 0) and calls getToBuffer(out, maxBytes, 1);
// it returns the full length, or stores a dt::Error's code in *error and returns 0.
typedef size_t (*ProbeGetToBufferProc)(const char* text, unsigned long maxBytes, unsigned char* out,
                                       ASErr* error);

// ProbePath makes a dt::FilePath from `text` (encoding 0), copies it, and reports
// SetPathFromDtPath of the copy into `out` and Exists(true, null, null); an empty `text` uses
// an empty FilePath. Returns SetPathFromDtPath's result.
typedef int (*ProbePathProc)(const char* text, char* out, size_t size, int* exists);

// ProbeSuiteResult is what ProbeOptionalSuites reports.
struct ProbeSuiteResult {
    ASErr error;
    uint16_t requiredCount;
    uint16_t optionalTotal;
    uint16_t optionalAcquired;
    uint16_t acquiredCount;
    int optionalHeld;
};

// ProbeOptionalSuites builds a suite table of one basic suite, one required suite and the
// optional suite `name`/`version` (none when `name` is null; the plug-in's own tables when
// `name` is empty), using `basic` as the host.
// step 0 constructs it and reports; step 1 retries the optional suites and reports; step 2
// destroys it and reports the release.
typedef void (*ProbeOptionalSuitesProc)(const HXBasicSuite* basic, const char* name,
                                        int32_t version, int step, ProbeSuiteResult* out);
}

#endif
