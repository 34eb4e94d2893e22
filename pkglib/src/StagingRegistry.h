// StagingRegistry.h: the table of live staging files behind pkg::removeStagingFiles.
#pragma once

namespace pkg {

// noteStagingFile keeps `path`, a staging file just made, in the table.
void noteStagingFile(const char* path) noexcept;

// forgetStagingFile drops `path` from the table once the file is removed.
void forgetStagingFile(const char* path) noexcept;

} // namespace pkg
