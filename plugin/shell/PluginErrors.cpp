// Turning error codes into alerts: the silent list, the repeat suppression and the lookup of the
// alert text in the plug-in's string list 16050 of (code, message) pairs.

#include "Plugin.h"
#include "PluginClock.h"
#include "Suites.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum { kErrorStringList = 16050 };

// kSilentErrors are codes that mean "nothing for the user to do": a file of another kind, a
// user's cancel, a condition the host reports itself.
const ASErr kSilentErrors[] = {
    dtFourCC("FMT?"),
    dtFourCC("RFSE"),
    dtFourCC("AFTR"),
    dtFourCC("VALD"),
    dtFourCC("MOOT"),
    dtFourCC("TRSH"),
    dtFourCC("CHEK"),
    dtFourCC("CHIT"),
    dtFourCC("TLTK"),
    dtFourCC("pFls"),
    dtFourCC("S!Fd"),
    dtFourCC("!Acq"),
    dtFourCC("dsRP"),
    dtFourCC("skpE"),
    dtFourCC("DONE"),
    dtFourCC("STOP"),
    361,
};

// kFourCharCodeFloor: codes above it are shown as their four characters, others as numbers.
constexpr ASErr kFourCharCodeFloor = 16384;

// kFormatLimit: a message shorter than this is a format with one "%s" for the code.
constexpr size_t kFormatLimit = 120;

bool EntryMatches(const char* entry, ASErr error) {
    if (entry[0] == '-' || std::isdigit(static_cast<unsigned char>(entry[0])))
        return std::strtol(entry, nullptr, 10) == error;
    char code[5] = {};
    std::memcpy(code, entry, 4);
    return dtFourCC(code) == error;
}

// CodeText renders the code the way the alert shows it into `text` (at least 12 bytes). A byte
// that cannot be shown (a code such as 16385 holds zero bytes, which would end the text) appears
// as '?'.
void CodeText(ASErr error, char* text, size_t size) {
    if (error > kFourCharCodeFloor) {
        for (int i = 0; i < 4; ++i) {
            auto c = static_cast<unsigned char>(static_cast<uint32_t>(error) >> (24 - 8 * i));
            text[i] = std::isprint(c) ? static_cast<char>(c) : '?';
        }
        text[4] = '\0';
    } else {
        std::snprintf(text, size, "%d", static_cast<int>(error));
    }
}

// ShowError finds and shows the alert text for `error` through the dialog manager. It uses no
// heap memory: it also reports that the host refused memory.
void ShowError(const QLXBasicSuite* dialogs, HXPlugin* plugin, ASErr error) {
    int32_t index = 1;
    int32_t messageIndex = 0;
    for (;; index += 2) {
        char entry[10] = {};
        if (dialogs->GetIndString(plugin, kErrorStringList, index, entry, sizeof(entry)) !=
                kNoErr ||
            entry[0] == '\0')
            break;
        if (EntryMatches(entry, error)) {
            messageIndex = index + 1;
            break;
        }
    }
    if (messageIndex == 0) {
        if (index == 1)
            return;               // the list is missing or empty
        messageIndex = index - 1; // the last pair's message serves every other code
    }

    char message[128] = {};
    if (dialogs->GetIndString(plugin, kErrorStringList, messageIndex, message, sizeof(message)) !=
            kNoErr ||
        message[0] == '\0')
        return;

    char text[160] = {};
    const char* at = std::strstr(message, "%s");
    if (std::strlen(message) < kFormatLimit && at) {
        // The text is the plug-in's own, but it is still never used as a printf format: only
        // its "%s" is replaced.
        char code[16] = {};
        CodeText(error, code, sizeof(code));
        std::snprintf(text, sizeof(text), "%.*s%s%s", static_cast<int>(at - message), message, code,
                      at + 2);
    } else {
        std::snprintf(text, sizeof(text), "%s", message);
    }
    (void)dialogs->ErrorAlert(text);
}

} // namespace

bool Plugin::FilterError(ASErr error) {
    for (ASErr silent : kSilentErrors) {
        if (silent == error)
            return true;
    }
    return false;
}

void Plugin::ReportError(ASErr error, char*, char*, void*) {
    if (FilterError(error))
        return;
    std::time_t now = PluginTime();
    if (error != fLastReportedError || !fSuppressRepeats ||
        now >= fLastReportTime + fRepeatWindow) {
        fLastReportedError = error;
        fLastReportTime = now;
        DefaultError(fHostPlugin, error);
    }
}

void Plugin::DefaultError(HXPlugin* plugin, ASErr error) {
    if (FilterError(error) || !sHXBasic)
        return;

    const QLXBasicSuite* dialogs = sQLXBasic;
    bool acquiredHere = false;
    if (!dialogs) {
        const void* suite = nullptr;
        if (sHXBasic->AcquireSuite(kQLXBasicSuite, kQLXBasicSuiteVersion11, &suite) != kNoErr)
            return;
        if (!suite) {
            (void)sHXBasic->ReleaseSuite(kQLXBasicSuite, kQLXBasicSuiteVersion11);
            return;
        }
        dialogs = static_cast<const QLXBasicSuite*>(suite);
        sQLXBasic = dialogs;
        acquiredHere = true;
    }

    ShowError(dialogs, plugin, error);

    if (acquiredHere) {
        (void)sHXBasic->ReleaseSuite(kQLXBasicSuite, kQLXBasicSuiteVersion11);
        sQLXBasic = nullptr;
    }
}
