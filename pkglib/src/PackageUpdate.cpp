// PackageUpdate.cpp: an update's output, from its start to its commit or abandonment.
#include "PackageUpdate.h"

#include "PackageJournal.h"

#include "ZipPkgFile.h"
#include "ZpCentralDir.h"

#include <pkglib/PackageException.h>

#include <algorithm>

namespace pkg {
namespace zip {

namespace {

// outputLength returns the length of `file`, or -1 when it cannot seek.
std::int64_t outputLength(IPkgFSFileCommon& file) {
    if (!file.isSeekable())
        return -1;
    file.seek(0, 2);
    return file.tell();
}

// fileExists is true when `name` can be opened for reading and writing without being created
// or truncated, or is there but refused as no package (a device, a FIFO): the file is there
// before an update writes it, and a failed save must not delete it. (Opened so, a FIFO does not
// wait for a writer.)
template <class Ctx>
bool fileExists(IPkgFileSystem<Ctx>& fs, const boost::shared_ptr<IPkgFSFileName<Ctx>>& name) {
    try {
        fs.openFile(name, std::ios_base::in | std::ios_base::out)->close();
        return true;
    } catch (const PkgException& e) {
        return e.getErrorCode() == PkgErr_NotValidPackage;
    }
}

} // namespace

template <class Ctx>
PackageUpdate<Ctx>::PackageUpdate(IPkgFileSystem<Ctx>* fs, bool toNewFile)
    : fFileSystem(fs), fToNewFile(toNewFile), fDirectory(new CentralDir(true)) {}

template <class Ctx>
PackageUpdate<Ctx>::~PackageUpdate() = default;

template <class Ctx>
std::unique_ptr<PackageUpdate<Ctx>> PackageUpdate<Ctx>::intoPackageFile(IPkgFileSystem<Ctx>* fs,
                                                                        const FilePtr& file) {
    std::unique_ptr<PackageUpdate> update(new PackageUpdate(fs, false));
    update->fOutput = file;
    update->fOutputLength = file ? outputLength(*file) : -1;
    return update;
}

template <class Ctx>
std::unique_ptr<PackageUpdate<Ctx>> PackageUpdate<Ctx>::intoNewFile(IPkgFileSystem<Ctx>* fs,
                                                                    const FileNamePtr& name,
                                                                    std::ios_base::openmode mode) {
    const bool existed = fileExists(*fs, name);
    FilePtr output = fs->openFile(name, mode);
    std::unique_ptr<PackageUpdate> update(new PackageUpdate(fs, true));
    update->fOutput = output;
    update->fOutputName = name;
    update->fCreatedFile = !existed;
    update->fOutputLength = !existed                        ? -1
                            : (mode & std::ios_base::trunc) ? 0
                                                            : outputLength(*output);
    return update;
}

template <class Ctx>
void PackageUpdate<Ctx>::keepJournal(std::int64_t from) {
    if (fToNewFile || !fOutput || fJournal || fOutputLength <= 0 || !fOutput->isSeekable() ||
        !fOutput->getName())
        return;
    fJournal = writeJournal(*fFileSystem, fOutput->getName(), *fOutput, fOutputLength, from);
}

template <class Ctx>
void PackageUpdate<Ctx>::cutDirectoryOff(std::int64_t at) {
    if (!fOutput->isSeekable() || at >= fOutputLength)
        return;
    keepJournal(at);
    if (!fJournal) {
        fCutTail.resize(static_cast<std::size_t>(fOutputLength - at));
        fOutput->seek(at, 0);
        if (readFully(*fOutput, fCutTail.data(), fCutTail.size()) != fCutTail.size())
            throw PackageIOException<typename Ctx::String>(PkgErr_ReadECD);
    }
    fCutAt = at;
    fOutput->truncate(at);
}

template <class Ctx>
void PackageUpdate<Ctx>::commit(PkgPropertyMgr<Ctx>& props) {
    IPkgFSFileCommon& out = *fOutput;
    if (out.isSeekable())
        out.seek(0, 2);
    fDirectory->writeDirectory(out, props);
    out.flush();
    if (fJournal) {
        // The new end is on the disk before the journal that could undo it goes.
        out.sync();
        HeldJournal<Ctx> journal;
        std::swap(journal, fJournal);
        // Once the journal is unlinked the update stands; a folder that cannot be synced
        // at worst brings the journal back after a crash, which then restores the package.
        try {
            dropJournal(*fFileSystem, journal);
        } catch (const PkgException&) {
        }
    }
}

template <class Ctx>
typename PackageUpdate<Ctx>::FilePtr PackageUpdate<Ctx>::takeOutput() {
    FilePtr output;
    output.swap(fOutput);
    forgetOutputState();
    return output;
}

template <class Ctx>
void PackageUpdate<Ctx>::takeDirectory(boost::scoped_ptr<CentralDir>& target) {
    target.swap(fDirectory);
    fDirectory.reset();
}

template <class Ctx>
void PackageUpdate<Ctx>::abandon() noexcept {
    // Each step is tried on its own: a file that cannot be closed is still deleted. Nothing
    // more can be done about a step that fails; the failure that led here is the one reported.
    auto attempt = [](auto step) {
        try {
            step();
        } catch (...) {
        }
    };
    if (fToNewFile) {
        FilePtr out;
        out.swap(fOutput);
        if (out && !fCreatedFile && fOutputLength >= 0)
            attempt([&] {
                if (out->isSeekable())
                    out->truncate(fOutputLength);
            });
        if (out)
            attempt([&] { out->close(); });
        if (fCreatedFile && fOutputName)
            fFileSystem->deleteTempFileByName(fOutputName);
    } else if (fOutput) {
        attempt([&] {
            if (!fOutput->isSeekable())
                return;
            if (fCutAt >= 0) {
                fOutput->truncate(fCutAt);
                if (fJournal) {
                    putBackFromJournal(fJournal, *fOutput, fCutAt, fOutputLength - fCutAt);
                } else {
                    fOutput->seek(fCutAt, 0);
                    const std::size_t kChunk = 1u << 30;
                    for (std::size_t at = 0; at < fCutTail.size(); at += kChunk) {
                        const std::size_t n = std::min(kChunk, fCutTail.size() - at);
                        fOutput->write(fCutTail.data() + at, static_cast<int>(n));
                    }
                }
                fOutput->flush();
            } else if (fWritten && fOutputLength >= 0) {
                fOutput->truncate(fOutputLength);
            }
            if (fJournal) {
                fOutput->sync();
                HeldJournal<Ctx> journal;
                std::swap(journal, fJournal);
                dropJournal(*fFileSystem, journal);
            }
        });
    }
    forgetOutputState();
}

template <class Ctx>
void PackageUpdate<Ctx>::fail(std::exception_ptr failure) noexcept {
    abandon();
    fFailure = std::move(failure);
}

template <class Ctx>
void PackageUpdate<Ctx>::forgetOutputState() {
    fOutputName.reset();
    fCreatedFile = false;
    fOutputLength = -1;
    fCutAt = -1;
    std::vector<std::uint8_t>().swap(fCutTail);
    fJournal = HeldJournal<Ctx>();
}

template class PackageUpdate<PkgAppContext>;

} // namespace zip
} // namespace pkg
