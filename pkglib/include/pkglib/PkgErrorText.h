// PkgErrorText.h: a package error's message as a program shows it to its user.
#pragma once

#include <cstring>
#include <exception>
#include <string>

namespace pkg {

// kPkgErrMessagePrefix begins every text of the library's message table.
constexpr char kPkgErrMessagePrefix[] = "PKGLIB SAMPLE ERROR MESSAGE: ";

// errorText returns a library message without kPkgErrMessagePrefix: "Package Entry not found"
// for a table text, an operating system's text ("No such file or directory") as it is.
inline std::string errorText(const char* message) {
    const std::size_t prefix = sizeof kPkgErrMessagePrefix - 1;
    return std::strncmp(message, kPkgErrMessagePrefix, prefix) == 0 ? message + prefix : message;
}

// errorText returns what() of `error` without kPkgErrMessagePrefix.
inline std::string errorText(const std::exception& error) {
    return errorText(error.what());
}

} // namespace pkg
