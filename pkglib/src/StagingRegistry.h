// StagingRegistry.h: the table of live staging files behind pkg::removeStagingFiles.
#pragma once

#include <cstddef>

namespace pkg {

// kStagingPathMax bounds the length of a staging file's path, its terminating NUL included.
const std::size_t kStagingPathMax = 1024;

// noteStagingFile keeps `path`, a staging file just made, in the table; false when it cannot be
// kept (a path of kStagingPathMax bytes or more, or no memory to grow the table), and the file
// must then not be used: a signal would leave it behind.
bool noteStagingFile(const char* path) noexcept;

// forgetStagingFile drops `path` from the table once the file is removed.
void forgetStagingFile(const char* path) noexcept;

} // namespace pkg
