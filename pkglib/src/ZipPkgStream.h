// BasePkgStream and ZipPkgStream: the stream that ZipPkgFile::open hands out.
#pragma once

#include "ZipPkgStreamBuf.h"

#include <pkglib/IPkgStream.h>

namespace pkg {

// BasePkgStream is the common base of entry streams; it adds nothing to IPkgStream.
template <class Ctx>
class BasePkgStream : public IPkgStream<Ctx> {
protected:
    explicit BasePkgStream(std::streambuf* buffer) : IPkgStream<Ctx>(buffer) {}
};

namespace zip {

// ZipPkgStream owns its ZipPkgStreamBuf. Closing finishes the buffer and hands the stream back
// to its entry, also when finishing failed; destroying an open stream closes it and swallows a
// failure, since a destructor has nobody to report it to.
template <class Ctx>
class ZipPkgStream : public BasePkgStream<Ctx> {
public:
    // ZipPkgStream opens a stream on `file` with `mode` and the raw flag.
    ZipPkgStream(ZipPkgFile<Ctx>* file, std::ios_base::openmode mode, bool raw);
    ~ZipPkgStream() override;

    // close ends the stream; closing again does nothing.
    void close() override;
    // getFile returns the entry while the stream is open, null after close.
    IPkgFile<Ctx>* getFile() override;

    // isOpen is true until close.
    bool isOpen() const { return fBuf.isOpen(); }
    // getMode returns the open mode.
    std::ios_base::openmode getMode() const { return fBuf.getMode(); }
    // getBuf gives the stream buffer.
    ZipPkgStreamBuf<Ctx>& getBuf() { return fBuf; }

private:
    ZipPkgStreamBuf<Ctx> fBuf;
    ZipPkgFile<Ctx>* fFile;
};

} // namespace zip
} // namespace pkg
