#ifndef DRAFTEL_LINKEDFILE_H
#define DRAFTEL_LINKEDFILE_H

#include "EmbeddedData.h"

#include <cstdint>
#include <string>

namespace draftel {

// LinkRead is what reading a placed object's linked file came to.
enum class LinkRead {
    kRead,    // the content was copied
    kMissing, // nothing exists where the link points, inside the folder
    kRefused, // the link leads outside the folder, to something not a regular file, or to more
              // than the budget allows: nothing was read and the link stays a link
};

// kMaxEmbeddedBytes is the most one document takes in by embedding: a document of a few
// kilobytes may link one large image a hundred times.
const std::uint64_t kMaxEmbeddedBytes = 256u << 20;

// CopyLinkedFile copies the file `link` into `spool`, as `data`, when it is a regular file of
// at most `budget` bytes whose path, resolved (symbolic links, "." and ".."), lies inside
// `folder`, resolved too. Nothing outside the folder is opened, and a FIFO, device or socket
// inside it is opened without blocking and refused unread. `data` is left alone unless the
// result is kRead.
LinkRead CopyLinkedFile(const std::string& folder, const std::string& link, std::uint64_t budget,
                        const std::shared_ptr<Spool>& spool, EmbeddedData& data);

} // namespace draftel

#endif
