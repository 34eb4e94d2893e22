// IPkgStream: a standard input/output stream over the content of one file entry.
#pragma once

#include <iostream>
#include <pkglib/PkgExport.h>
#include <streambuf>

namespace pkg {

template <class Ctx>
class IPkgFile;

// IPkgStream is what IPkgFile::open hands out. It is a std::iostream; a failure inside its
// buffer puts it into the bad state (and reaches the caller as an exception only when the
// caller enabled exceptions for that state). Streams belong to whoever opened them and must be
// closed, or destroyed, before their package is closed. A decoded read stream holds the content
// it reads from the archive against the entry's record once all of it has been read: a CRC-32
// that differs fails the read that completes it, and every later one, with PkgErr_Decompress
// (a PkgContextException naming the entry); raw reads are not checked.
// Seeking a deflated read stream to its end answers from the recorded size without decoding;
// other seeks in deflated data stage the entry's content once in a staging file.
template <class Ctx>
class PKGLIB_API IPkgStream : public std::iostream {
public:
    // ~IPkgStream releases the stream; an implementation closes it first.
    virtual ~IPkgStream() {}
    // close ends the stream and hands it back to its entry; closing again does nothing.
    virtual void close() = 0;
    // getFile returns the entry the stream belongs to (not owned), or null once it is gone.
    virtual IPkgFile<Ctx>* getFile() = 0;

protected:
    // IPkgStream installs `buffer` (owned by the implementation) as the stream buffer.
    explicit IPkgStream(std::streambuf* buffer) : std::iostream(buffer) {}
};

} // namespace pkg
