/*
 * Finds installer properties by a linear scan and forwards log lines, dropping them when the
 * callback or the line is null.
 */
#include "CustomHookSession.h"

#include <cstring>

bool CCustomHookSession::GetPropetyValue(const char* name, const char** value) const {
    if (!name) {
        log("NULL pointer passed as property name.");
        return false;
    }
    if (!value) {
        log("NULL pointer passed for property name.");
        return false;
    }
    if (!fPropertyMap) {
        log("Property map is not initialized.");
        return false;
    }
    for (const KXPropertyPair* pair = fPropertyMap; pair->name; ++pair) {
        if (std::strcmp(pair->name, name) == 0) {
            *value = pair->value;
            // A match counts even if the pair's value is null, so true does not promise a usable
            // string.
            return true;
        }
    }
    return false;
}

void CCustomHookSession::log(const char* line) const {
    if (fLogCallback && line)
        fLogCallback(line);
}
