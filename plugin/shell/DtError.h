#ifndef ORVEX_SHELL_DTERROR_H
#define ORVEX_SHELL_DTERROR_H

#include "sdk/DraftelTypes.h"

#include <exception>

namespace dt {

// Error is the exception through which a failing host call leaves a wrapper; it carries the
// host's code, which the plug-in's Message turns back into its result.
class Error : public std::exception {
public:
    // Error carries `code` (normally non-zero).
    explicit Error(ASErr code);

    // code returns the host's code.
    ASErr code() const { return fCode; }

    // what names the code, e.g. "host error 'CANT'".
    const char* what() const noexcept override { return fText; }

private:
    ASErr fCode;
    char fText[32];
};

// check throws Error(code) when `code` is not 0.
inline void check(ASErr code) {
    if (code != kNoErr)
        throw Error(code);
}

} // namespace dt

#endif
