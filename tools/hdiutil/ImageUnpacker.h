// ImageUnpacker: laying out the content of a disk image (a ZIP package) in a folder.
#pragma once

#include <pkglib/Package.h>

#include <string>

// openImage opens the disk image `image` for reading. This is the only time the image is
// opened by its name: the package library opens it without blocking and refuses anything but
// a regular file on that very descriptor, so a name swapped for a FIFO or a device after the
// caller looked at it is never read. Returns null with `error` when it cannot be opened or is
// no package.
pkg::PkgPackagePtr openImage(const std::string& image, std::string& error);

// unpackImage writes every directory and file of the open package `package` (the image
// `image`, named in messages) below the open folder `folder`, which is never looked up by name
// again. A top-level "mimetype" entry is package metadata, not volume content, and is skipped.
// Entry names that would leave the folder ("..", absolute names) are refused. The package
// library's extraction engine writes the files, on every core. Returns false with `error` when
// the image cannot be read or written out; what was written is then removed again.
bool unpackImage(pkg::PkgPackage& package, const std::string& image, int folder,
                 std::string& error);
