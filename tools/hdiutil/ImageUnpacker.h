// ImageUnpacker: laying out the content of a disk image (a ZIP package) in a folder.
#pragma once

#include <string>

// unpackImage writes every directory and file of the package `image` below the existing folder
// `folder`. A top-level "mimetype" entry is package metadata, not volume content, and is
// skipped. Entry names that would leave the folder ("..", absolute names) are refused. The
// package library's extraction engine writes the files, on every core. Returns false with
// `error` when the image cannot be read or written out; what was written is then removed again.
bool unpackImage(const std::string& image, const std::string& folder, std::string& error);
