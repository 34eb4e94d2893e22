// PackageJournal.cpp: writing, checking and replaying the journal of an in-place update.
//
// The journal holds, little-endian: the 8 bytes "PKGJRNL\1", the package's length before the
// update (8 bytes), the offset from which the update overwrites (8), the length of the guard
// and the CRC-32 of the package's bytes in it (4 + 4: up to 4 KiB just before that offset,
// which the update never changes, so that a journal left beside another file is known), the
// count of saved bytes (8), the saved bytes, the CRC-32 of everything before it (4) and the
// 8 bytes "PKGJEND\1". Anything shorter, longer or different was never completed.
#include "PackageJournal.h"

#include "ZpCentralDirEntry.h"

#include <pkglib/PkgCRC32.h>

#include <algorithm>
#include <cstring>

namespace pkg {
namespace zip {

const char kJournalSuffix[] = ".pkg-journal";

namespace {

const char kHead[8] = {'P', 'K', 'G', 'J', 'R', 'N', 'L', 1};
const char kFoot[8] = {'P', 'K', 'G', 'J', 'E', 'N', 'D', 1};
const std::size_t kFixed = 8 + 8 + 8 + 4 + 4 + 8;
const std::int64_t kGuard = 4096;
const std::size_t kChunk = 1u << 20;
const char kUnfinishedText[] =
    "an update of the package was interrupted; a writer (pkgtool add, remove, comment or "
    "rewrite, or an open for writing) puts it back as it was";
const char kUnderWayText[] =
    "the package is being updated by another writer; open it again once that update is done";

void put64(std::uint8_t* at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint64_t get64(const std::uint8_t* at) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | at[i];
    return v;
}
std::uint32_t get32(const std::uint8_t* at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | at[i];
    return v;
}

// guardOf puts into `crc` the CRC-32 of the `size` bytes of `file` that end at `from`; false
// when they cannot all be read.
bool guardOf(IPkgFSFileCommon& file, std::int64_t from, std::int64_t size, std::uint32_t& crc) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    file.seek(from - size, 0);
    if (readFully(file, bytes.data(), bytes.size()) != bytes.size())
        return false;
    crc = updateCRC32(0, bytes.data(), bytes.size());
    return true;
}

void writeAll(IPkgFSFileCommon& file, const std::uint8_t* data, std::size_t size) {
    for (std::size_t at = 0; at < size; at += kChunk)
        file.write(data + at, static_cast<int>(std::min(kChunk, size - at)));
}

template <class Ctx>
boost::shared_ptr<IPkgFSFileName<Ctx>>
journalNameOf(IPkgFileSystem<Ctx>& fs, const boost::shared_ptr<IPkgFSFileName<Ctx>>& package) {
    return fs.getFSFileName(package->getName() + Ctx::fromUTF8(kJournalSuffix));
}

// Journal is what a complete journal says.
struct Journal {
    std::int64_t length = 0;
    std::int64_t from = 0;
    std::int64_t guardSize = 0;
    std::uint32_t guard = 0;
    std::vector<std::uint8_t> tail;
};

// parseJournal reads a journal's bytes; false when they are not a complete journal.
bool parseJournal(const std::vector<std::uint8_t>& bytes, Journal& journal) {
    if (bytes.size() < kFixed + 12 || std::memcmp(bytes.data(), kHead, 8) != 0)
        return false;
    const std::uint8_t* p = bytes.data();
    journal.length = static_cast<std::int64_t>(get64(p + 8));
    journal.from = static_cast<std::int64_t>(get64(p + 16));
    journal.guardSize = get32(p + 24);
    journal.guard = get32(p + 28);
    const std::uint64_t saved = get64(p + 32);
    if (journal.length < 0 || journal.from < 0 || journal.from > journal.length ||
        saved != static_cast<std::uint64_t>(journal.length - journal.from) ||
        journal.guardSize > std::min(kGuard, journal.from) || bytes.size() - kFixed - 12 != saved)
        return false;
    const std::size_t end = kFixed + static_cast<std::size_t>(saved);
    if (get32(p + end) != updateCRC32(0, p, end) || std::memcmp(p + end + 4, kFoot, 8) != 0)
        return false;
    journal.tail.assign(p + kFixed, p + end);
    return true;
}

} // namespace

UnfinishedUpdate::UnfinishedUpdate() : PackageIOException<std::string>(PkgErr_ReadECD) {}

const char* UnfinishedUpdate::what() const noexcept {
    return kUnfinishedText;
}

UpdateUnderWay::UpdateUnderWay() : PackageIOException<std::string>(PkgErr_ReadECD) {}

const char* UpdateUnderWay::what() const noexcept {
    return kUnderWayText;
}

template <class Ctx>
HeldJournal<Ctx> writeJournal(IPkgFileSystem<Ctx>& fs,
                              const boost::shared_ptr<IPkgFSFileName<Ctx>>& package,
                              IPkgFSFileCommon& file, std::int64_t length, std::int64_t from) {
    const std::int64_t guardSize = std::min(kGuard, from);
    std::vector<std::uint8_t> head(kFixed);
    std::memcpy(head.data(), kHead, 8);
    put64(&head[8], static_cast<std::uint64_t>(length));
    put64(&head[16], static_cast<std::uint64_t>(from));
    put32(&head[24], static_cast<std::uint32_t>(guardSize));
    std::uint32_t guard = 0;
    if (from > length || !guardOf(file, from, guardSize, guard))
        throw PackageIOException<typename Ctx::String>(PkgErr_ReadECD);
    put32(&head[28], guard);
    put64(&head[32], static_cast<std::uint64_t>(length - from));

    boost::shared_ptr<IPkgFSFileName<Ctx>> name = journalNameOf(fs, package);
    boost::shared_ptr<IPkgFSFile<Ctx>> journal = fs.createFileExclusive(name);
    try {
        // Locked before a byte is in it, and until it is removed: an open that finds the
        // journal locked knows the update is under way, not interrupted.
        if (!fs.lockExclusive(*journal))
            throw UpdateUnderWay();
        writeAll(*journal, head.data(), head.size());
        // The saved bytes go from the package into the journal a block at a time: a large
        // directory is never held whole.
        std::uint32_t crc = updateCRC32(0, head.data(), head.size());
        std::vector<std::uint8_t> block(
            static_cast<std::size_t>(std::min<std::int64_t>(length - from, kChunk)));
        file.seek(from, 0);
        for (std::int64_t at = from; at < length;) {
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::int64_t>(length - at, kChunk));
            if (readFully(file, block.data(), n) != n)
                throw PackageIOException<typename Ctx::String>(PkgErr_ReadECD);
            crc = updateCRC32(crc, block.data(), n);
            writeAll(*journal, block.data(), n);
            at += static_cast<std::int64_t>(n);
        }
        std::uint8_t foot[12];
        put32(foot, crc);
        std::memcpy(foot + 4, kFoot, 8);
        writeAll(*journal, foot, sizeof foot);
        journal->sync();
        fs.syncFolderOf(name);
    } catch (...) {
        // Nothing of the package has changed yet: the journal is not needed. It goes before
        // its lock does.
        fs.deleteTempFileByName(name);
        try {
            journal->close();
        } catch (...) {
        }
        throw;
    }
    HeldJournal<Ctx> held;
    held.name = name;
    held.file = journal;
    return held;
}

template <class Ctx>
void putBackFromJournal(HeldJournal<Ctx>& journal, IPkgFSFileCommon& file, std::int64_t from,
                        std::int64_t size) {
    std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<std::int64_t>(size, kChunk)));
    journal.file->seek(static_cast<std::int64_t>(kFixed), 0);
    file.seek(from, 0);
    for (std::int64_t done = 0; done < size;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(size - done, kChunk));
        if (readFully(*journal.file, block.data(), n) != n)
            throw PackageIOException<typename Ctx::String>(PkgErr_ReadFile);
        writeAll(file, block.data(), n);
        done += static_cast<std::int64_t>(n);
    }
}

template <class Ctx>
void dropJournal(IPkgFileSystem<Ctx>& fs, HeldJournal<Ctx>& journal) {
    HeldJournal<Ctx> held;
    std::swap(held, journal);
    // Removed while still locked, so that no open takes it for an interrupted update; the
    // file closes (and unlocks) when `held` goes, also when the folder cannot be synced.
    fs.deleteTempFileByName(held.name);
    fs.syncFolderOf(held.name);
    if (held.file) {
        try {
            held.file->close();
        } catch (const PkgException&) {
        }
    }
}

template <class Ctx>
JournalOutcome recoverPackage(IPkgFileSystem<Ctx>& fs,
                              const boost::shared_ptr<IPkgFSFileName<Ctx>>& package,
                              IPkgFSFileCommon& file, bool writable) {
    if (!package || !file.isSeekable())
        return JournalOutcome::None;
    HeldJournal<Ctx> journal;
    journal.name = journalNameOf(fs, package);
    bool busy = false;
    journal.file = fs.openPrivateLocked(journal.name, file, busy);
    if (busy)
        throw UpdateUnderWay();
    if (!journal.file)
        return JournalOutcome::None; // none there, or nothing this package's own
    std::vector<std::uint8_t> bytes;
    {
        IPkgFSFile<Ctx>& in = *journal.file;
        in.seek(0, 2);
        const std::int64_t size = in.tell();
        in.seek(0, 0);
        if (size > 0) {
            bytes.resize(static_cast<std::size_t>(size));
            bytes.resize(readFully(in, bytes.data(), bytes.size()));
        }
    }
    Journal saved;
    bool belongs = parseJournal(bytes, saved);
    if (belongs) {
        file.seek(0, 2);
        std::uint32_t guard = 0;
        belongs = file.tell() >= saved.from && guardOf(file, saved.from, saved.guardSize, guard) &&
                  guard == saved.guard;
    }
    if (!belongs) {
        if (writable)
            dropJournal(fs, journal);
        return JournalOutcome::Dropped;
    }
    if (!writable)
        throw UnfinishedUpdate();
    file.truncate(saved.from);
    file.seek(saved.from, 0);
    writeAll(file, saved.tail.data(), saved.tail.size());
    file.sync();
    std::vector<std::uint8_t> back(saved.tail.size());
    file.seek(0, 2);
    const std::int64_t restoredLength = file.tell();
    file.seek(saved.from, 0);
    if (restoredLength != saved.length ||
        readFully(file, back.data(), back.size()) != back.size() || back != saved.tail)
        throw PackageIOException<typename Ctx::String>(PkgErr_WriteFile);
    dropJournal(fs, journal);
    return JournalOutcome::Restored;
}

template HeldJournal<PkgAppContext>
writeJournal(IPkgFileSystem<PkgAppContext>&,
             const boost::shared_ptr<IPkgFSFileName<PkgAppContext>>&, IPkgFSFileCommon&,
             std::int64_t, std::int64_t);
template void putBackFromJournal(HeldJournal<PkgAppContext>&, IPkgFSFileCommon&, std::int64_t,
                                 std::int64_t);
template void dropJournal(IPkgFileSystem<PkgAppContext>&, HeldJournal<PkgAppContext>&);
template JournalOutcome recoverPackage(IPkgFileSystem<PkgAppContext>&,
                                       const boost::shared_ptr<IPkgFSFileName<PkgAppContext>>&,
                                       IPkgFSFileCommon&, bool);

} // namespace zip
} // namespace pkg
