// ExtractRoom: whether the destination's file system has room for what an extraction writes.
#pragma once

#include "ExtractJob.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pkg {
namespace zip {

// checkRoom fails with PkgExtract_Limit when the file system of the folder `folderFd` (named
// `folderName` in the message) cannot take what the jobs to be written need: each file its
// content rounded up to whole blocks, each of `folders` folders a block, and an inode for every
// file and folder. A file system that tells nothing of its room is not refused.
void checkRoom(int folderFd, const std::string& folderName, const std::vector<ExtractJob>& jobs,
               std::uint64_t folders);

} // namespace zip
} // namespace pkg
