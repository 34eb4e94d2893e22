// PkgExport.h: what the shared package library exports.
#pragma once

// PKGLIB_API marks a declaration of the public interface; everything else in libpkglib.so is
// hidden (the library is compiled with -fvisibility=hidden).
#define PKGLIB_API __attribute__((visibility("default")))
