// ExtractRoom: whether the destination's file system has room for what an extraction writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace pkg {
namespace zip {

// checkRoom fails with PkgExtract_Limit when the file system of the folder `folderFd` (named
// `folderName` in the message) cannot take what the extraction writes: each file its content
// rounded up to whole blocks, each of `folders` folders a block, and an inode for every file and
// folder. The files are the entries of [0, count) for which `fileSize` is true, giving the
// size. A file system that tells nothing of its room is not refused.
void checkRoom(int folderFd, const std::string& folderName, std::size_t count,
               const std::function<bool(std::size_t entry, std::uint64_t& size)>& fileSize,
               std::uint64_t folders);

} // namespace zip
} // namespace pkg
