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
// closed, or destroyed, before their package is closed.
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
