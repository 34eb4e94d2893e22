// ZipPackageUpdate.cpp: the update protocol of a ZIP package (begin, end, cancel, save-as and
// the in-place rewrite). Until the protocol is in, every operation refuses plainly.
#include "ZipPackage.h"

#include <pkglib/PackageException.h>

namespace pkg {
namespace zip {

namespace {

template <class String>
[[noreturn]] void refuseUpdate() {
    throw PackageException<String>(PkgErr_NotImplemented);
}

} // namespace

template <class Ctx>
void ZipPackage<Ctx>::beginUpdate() {
    this->checkOpen();
    refuseUpdate<String>();
}

template <class Ctx>
void ZipPackage<Ctx>::beginUpdate(const String&, openmode) {
    this->checkOpen();
    refuseUpdate<String>();
}

template <class Ctx>
void ZipPackage<Ctx>::beginUpdate(const FileNamePtr&, openmode) {
    this->checkOpen();
    refuseUpdate<String>();
}

template <class Ctx>
void ZipPackage<Ctx>::doUNSAFEUpdateInPlace() {
    refuseUpdate<String>();
}

template <class Ctx>
void ZipPackage<Ctx>::endUpdate() {
    this->checkOpen();
    refuseUpdate<String>();
}

template <class Ctx>
void ZipPackage<Ctx>::cancelUpdate() {
    this->checkOpen();
    refuseUpdate<String>();
}

template <class Ctx>
void ZipPackage<Ctx>::saveAs(const String&, openmode) {
    this->checkOpen();
    refuseUpdate<String>();
}

template <class Ctx>
void ZipPackage<Ctx>::saveAs(const FileNamePtr&, openmode) {
    this->checkOpen();
    refuseUpdate<String>();
}

template <class Ctx>
void ZipPackage<Ctx>::privateUpdate() {
    refuseUpdate<String>();
}

#define PKG_INSTANTIATE(Ctx)                                                                       \
    template void ZipPackage<Ctx>::beginUpdate();                                                  \
    template void ZipPackage<Ctx>::beginUpdate(const String&, openmode);                           \
    template void ZipPackage<Ctx>::beginUpdate(const FileNamePtr&, openmode);                      \
    template void ZipPackage<Ctx>::doUNSAFEUpdateInPlace();                                        \
    template void ZipPackage<Ctx>::endUpdate();                                                    \
    template void ZipPackage<Ctx>::cancelUpdate();                                                 \
    template void ZipPackage<Ctx>::saveAs(const String&, openmode);                                \
    template void ZipPackage<Ctx>::saveAs(const FileNamePtr&, openmode);                           \
    template void ZipPackage<Ctx>::privateUpdate();

PKG_INSTANTIATE(PkgAppContext)
#undef PKG_INSTANTIATE

} // namespace zip
} // namespace pkg
