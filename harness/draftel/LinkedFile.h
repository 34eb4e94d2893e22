#ifndef DRAFTEL_LINKEDFILE_H
#define DRAFTEL_LINKEDFILE_H

#include "EmbeddedData.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

namespace draftel {

// LinkRead is what reading a placed object's linked file came to.
enum class LinkRead {
    kRead,    // the content is in the spool
    kOutside, // the link leads out of the folder: nothing was read, and the link may stay a link,
              // since it does not depend on the folder (see LinkOutsideFolder)
    kMissing, // nothing exists where the link points, inside the folder, or it could not be read
    kRefused, // inside the folder, but not a regular file, not for the host to open, or more than
              // the document may still carry: nothing was read
};

// LinkedFileReader reads the linked files of one pass of embedding over a document into the
// document's spool. A file is read once however often it is placed: a second placement of the
// same link, or of another name of the same file (its device, inode, size and modification
// time), gets the content already read. A pass lasts as long as the folders it reads from
// stay as they are, which the host assures by ending it when its art sets are gone; it keeps a
// descriptor of each folder it read from until then.
class LinkedFileReader {
public:
    // LinkedFileReader reads into `spool`.
    explicit LinkedFileReader(std::shared_ptr<Spool> spool) : fSpool(std::move(spool)) {}
    ~LinkedFileReader();
    LinkedFileReader(const LinkedFileReader&) = delete;
    LinkedFileReader& operator=(const LinkedFileReader&) = delete;

    // read gives in `data` the content of the file `link` when it is a regular file whose path,
    // resolved (symbolic links, "." and ".."), lies inside `folder`, resolved too, and the
    // document, whose objects carry `carried` bytes of embedded content already, may carry it
    // too: every copy counted, as a host that copied each placement would (saving or exporting
    // the document writes every copy), at most `limit` bytes in all and at most what the
    // spool's file system could hold (the spool's size and its room()). Nothing outside the
    // folder is opened, and a FIFO, device or socket inside it is opened without blocking and
    // refused unread. `data` is left alone unless the result is kRead.
    LinkRead read(const std::string& folder, const std::string& link, std::uint64_t limit,
                  std::uint64_t carried, EmbeddedData& data);

private:
    // FileIdentity is what tells one file from another while the pass lasts.
    typedef std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, std::int64_t, long>
        FileIdentity;

    LinkRead readFile(const std::string& folder, const std::string& link, std::uint64_t limit,
                      std::uint64_t carried, EmbeddedData& data);

    // allows tells whether a document carrying `carried` bytes may carry `size` more.
    bool allows(std::uint64_t carried, std::uint64_t size, std::uint64_t limit);

    std::shared_ptr<Spool> fSpool;
    std::map<std::pair<std::string, std::string>, EmbeddedData> fByLink;
    std::map<FileIdentity, EmbeddedData> fByFile;
    // Folder is one folder read from: its resolved path ("" when it has none) and a descriptor
    // of it (-1 when it could not be opened).
    struct Folder {
        std::string real;
        int fd = -1;
    };
    std::map<std::string, Folder> fFolders;
    std::uint64_t fRoom = 0; // what the spool may still take, as last asked, less what it took
};

// LinkOutsideFolder returns the path that `link`, which leads out of `folder`, names without
// passing through the folder, so that it still names the same thing once the folder is gone:
// `link` itself when it does not start with the folder, else its resolved path, or where nothing
// is there its lexical form ("." and ".." taken away).
std::string LinkOutsideFolder(const std::string& folder, const std::string& link);

} // namespace draftel

#endif
