// FaultFileSystem.h: a package file system that passes everything to the library's own file
// system, except that it makes chosen operations on chosen files fail: a short write, a full
// disk, an input/output error, an output that cannot seek, or a failure on the Nth call.
#pragma once

#include <pkglib/Package.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace robust {

// FaultKind is how an operation fails.
enum class FaultKind {
    None,
    ShortWrite, // half the bytes reach the file, then the write fails (PkgErr_WriteFile)
    NoSpace,    // the write fails with ENOSPC and writes nothing
    ReadError,  // the read fails with EIO
    IOError,    // any operation fails with EIO
    Unseekable, // the file reports no seek capability and seek fails with ESPIPE
    Sparse,     // not a fault: writes of zeros become holes (a seek), so huge files stay small
    Kill        // the process dies at once of SIGKILL, as if killed at that very call
};

// FaultOp names the operations a plan counts.
enum class FaultOp { Open, Read, Write, Seek, Flush, Truncate, Close, Sync, Any };

// FaultPlan says which calls fail: the `nth` (1-based) call of `op` on a file whose name
// `target` accepts, and, when `sticky`, every matching call after it (a disk stays full).
// Unseekable applies to every matching file from its opening on.
struct FaultPlan {
    FaultKind kind = FaultKind::None;
    FaultOp op = FaultOp::Any;
    int nth = 1;
    bool sticky = true;
    std::function<bool(const std::string&)> target = [](const std::string&) { return true; };
};

typedef pkg::PkgAppContext Ctx;

class FaultFileSystem;

// FaultName is a name of the fault file system around the inner file system's name.
class FaultName : public pkg::IPkgFSFileName<Ctx> {
public:
    FaultName(FaultFileSystem* fs, const boost::shared_ptr<pkg::IPkgFSFileName<Ctx>>& inner)
        : fFS(fs), fInner(inner) {}
    pkg::IPkgFileSystem<Ctx>* getFileSystem() const override;
    String getName() const override { return fInner->getName(); }
    const boost::shared_ptr<pkg::IPkgFSFileName<Ctx>>& inner() const { return fInner; }

private:
    FaultFileSystem* fFS;
    boost::shared_ptr<pkg::IPkgFSFileName<Ctx>> fInner;
};

// FaultFileSystem wraps the factory's default file system with a FaultPlan.
class FaultFileSystem : public pkg::IPkgFileSystem<Ctx> {
public:
    explicit FaultFileSystem(FaultPlan plan = FaultPlan())
        : fInner(pkg::PkgFactory::getInstance()->getDefaultFileSystem()), fPlan(plan) {}

    // setPlan replaces the plan and restarts its count.
    void setPlan(const FaultPlan& plan) {
        fPlan = plan;
        fCalls = 0;
        fInjected = 0;
    }
    // disarm stops injecting; the counts stay readable.
    void disarm() { fPlan.kind = FaultKind::None; }
    // injected returns how many failures were made since the plan was set.
    int injected() const { return fInjected; }
    // tempNames returns the names of every temporary file created through this file system.
    const std::vector<std::string>& tempNames() const { return fTempNames; }

    FilePtr openFile(const NamePtr& name, std::ios_base::openmode mode) override {
        fail(FaultOp::Open, name->getName());
        return wrap(fInner->openFile(unwrap(name), mode));
    }
    FilePtr createTempFile() override {
        FilePtr file = fInner->createTempFile();
        fTempNames.push_back(file->getName()->getName());
        return wrap(file);
    }
    FilePtr reopenTempFileByName(const NamePtr& name, std::ios_base::openmode mode) override {
        fail(FaultOp::Open, name->getName());
        return wrap(fInner->reopenTempFileByName(unwrap(name), mode));
    }
    void deleteTempFileByName(const NamePtr& name) override {
        fInner->deleteTempFileByName(unwrap(name));
    }
    NamePtr getFSFileName(const String& path) override {
        return NamePtr(new FaultName(this, fInner->getFSFileName(path)));
    }
    void syncFolderOf(const NamePtr& name) override {
        fail(FaultOp::Sync, name->getName());
        fInner->syncFolderOf(unwrap(name));
    }

    // sparse is true when zero writes to files named `name` are to become holes.
    bool sparse(const std::string& name) const {
        return fPlan.kind == FaultKind::Sparse && fPlan.target(name);
    }
    // unseekable is true when files named `name` are to look unseekable.
    bool unseekable(const std::string& name) const {
        return fPlan.kind == FaultKind::Unseekable && fPlan.target(name);
    }
    // fail counts a call of `op` on the file `name` and throws when the plan says it fails;
    // ShortWrite and NoSpace only fail writes, ReadError only reads. It returns normally when
    // the call is to go ahead; `shortWrite` is set when the caller must write half and throw.
    void fail(FaultOp op, const std::string& name, bool* shortWrite = nullptr) {
        if (fPlan.kind == FaultKind::None || fPlan.kind == FaultKind::Unseekable ||
            fPlan.kind == FaultKind::Sparse || !fPlan.target(name))
            return;
        if (fPlan.op != FaultOp::Any && fPlan.op != op)
            return;
        if ((fPlan.kind == FaultKind::ShortWrite || fPlan.kind == FaultKind::NoSpace) &&
            op != FaultOp::Write)
            return;
        if (fPlan.kind == FaultKind::ReadError && op != FaultOp::Read)
            return;
        ++fCalls;
        if (fCalls < fPlan.nth || (!fPlan.sticky && fCalls > fPlan.nth))
            return;
        ++fInjected;
        switch (fPlan.kind) {
        case FaultKind::Kill:
            ::kill(::getpid(), SIGKILL);
            break;
        case FaultKind::ShortWrite:
            if (shortWrite) {
                *shortWrite = true;
                return;
            }
            throw pkg::PkgIOException(pkg::PkgErr_WriteFile);
        case FaultKind::NoSpace:
            throw pkg::PkgIOException(pkg::PkgOSFailure(), ENOSPC);
        default:
            throw pkg::PkgIOException(pkg::PkgOSFailure(), EIO);
        }
    }

private:
    FilePtr wrap(const FilePtr& file);
    static NamePtr unwrap(const NamePtr& name) {
        FaultName* ours = dynamic_cast<FaultName*>(name.get());
        return ours ? ours->inner() : name;
    }

    pkg::IPkgFileSystem<Ctx>* fInner;
    FaultPlan fPlan;
    int fCalls = 0;
    int fInjected = 0;
    std::vector<std::string> fTempNames;
};

inline pkg::IPkgFileSystem<Ctx>* FaultName::getFileSystem() const {
    return fFS;
}

// FaultFile is an open file of the fault file system.
class FaultFile : public pkg::IPkgFSFile<Ctx> {
public:
    FaultFile(FaultFileSystem* fs, const boost::shared_ptr<pkg::IPkgFSFile<Ctx>>& inner)
        : fFS(fs), fInner(inner), fName(new FaultName(fs, inner->getName())),
          fPath(inner->getName()->getName()) {}

    std::ios_base::openmode getMode() const override { return fInner->getMode(); }
    int close() override {
        fFS->fail(FaultOp::Close, fPath);
        return fInner->close();
    }
    int read(void* buffer, int n) override {
        fFS->fail(FaultOp::Read, fPath);
        return fInner->read(buffer, n);
    }
    int write(const void* buffer, int n) override {
        bool shortWrite = false;
        fFS->fail(FaultOp::Write, fPath, &shortWrite);
        if (shortWrite) {
            fInner->write(buffer, n / 2);
            throw pkg::PkgIOException(pkg::PkgErr_WriteFile);
        }
        if (n > 1 && fFS->sparse(fPath) && allZero(buffer, n)) {
            // A hole, then the last zero for real so that the file's length includes the hole.
            fInner->seek(n - 1, 1);
            return fInner->write(buffer, 1);
        }
        return fInner->write(buffer, n);
    }
    int seek(std::int64_t offset, int whence) override {
        if (fFS->unseekable(fPath))
            throw pkg::PkgIOException(pkg::PkgOSFailure(), ESPIPE);
        fFS->fail(FaultOp::Seek, fPath);
        return fInner->seek(offset, whence);
    }
    std::int64_t tell() override { return fInner->tell(); }
    int flush() override {
        fFS->fail(FaultOp::Flush, fPath);
        return fInner->flush();
    }
    int truncate(std::int64_t length) override {
        fFS->fail(FaultOp::Truncate, fPath);
        return fInner->truncate(length);
    }
    int sync() override {
        fFS->fail(FaultOp::Sync, fPath);
        return fInner->sync();
    }
    std::uint32_t getCapabilities() override {
        std::uint32_t caps = fInner->getCapabilities();
        return fFS->unseekable(fPath) ? caps & ~kCapSeekable : caps;
    }
    pkg::IPkgFileSystem<Ctx>* getFileSystem() const override { return fFS; }
    boost::shared_ptr<pkg::IPkgFSFileName<Ctx>> getName() const override { return fName; }

private:
    static bool allZero(const void* buffer, int n) {
        const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
        for (int i = 0; i < n; ++i)
            if (bytes[i])
                return false;
        return true;
    }

    FaultFileSystem* fFS;
    boost::shared_ptr<pkg::IPkgFSFile<Ctx>> fInner;
    boost::shared_ptr<pkg::IPkgFSFileName<Ctx>> fName;
    std::string fPath;
};

inline FaultFileSystem::FilePtr FaultFileSystem::wrap(const FilePtr& file) {
    return FilePtr(new FaultFile(this, file));
}

} // namespace robust
