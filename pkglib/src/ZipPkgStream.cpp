#include "ZipPkgStream.h"

#include "ZipPkgFile.h"

#include <exception>

namespace pkg {
namespace zip {

template <class Ctx>
ZipPkgStream<Ctx>::ZipPkgStream(ZipPkgFile<Ctx>* file, std::ios_base::openmode mode, bool raw)
    : BasePkgStream<Ctx>(nullptr), fBuf(file, mode, raw), fFile(file) {
    this->rdbuf(&fBuf);
}

template <class Ctx>
ZipPkgStream<Ctx>::~ZipPkgStream() {
    try {
        close();
    } catch (...) {
        // Nobody is left to hear of it; the entry has taken the stream back all the same.
    }
}

template <class Ctx>
void ZipPkgStream<Ctx>::close() {
    if (!fBuf.isOpen())
        return;
    std::exception_ptr failure;
    try {
        fBuf.finish();
    } catch (...) {
        failure = std::current_exception();
    }
    ZipPkgFile<Ctx>* file = fFile;
    fFile = nullptr;
    try {
        file->streamClosed(this);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    // The closed buffer stays installed and answers every request with failure, so the
    // stream needs no detaching that could raise a stream exception of its own.
    if (failure)
        std::rethrow_exception(failure);
}

template <class Ctx>
IPkgFile<Ctx>* ZipPkgStream<Ctx>::getFile() {
    return fFile;
}

template class ZipPkgStream<PkgAppContext>;

} // namespace zip
} // namespace pkg
