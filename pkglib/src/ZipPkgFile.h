// ZipPkgFile: a file entry of a ZIP package, with its open streams and its staging file.
#pragma once

#include "ZipPkgEntry.h"

#include <pkglib/IPkgFSFile.h>
#include <pkglib/IPkgFSFileName.h>

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <list>

namespace pkg {
namespace zip {

template <class Ctx>
class ZipPkgStream;

// ZipPkgFile is a file of a ZIP package. It keeps the streams opened on it (not owned) and its
// staging temporary file, which holds the file's uncompressed content while a write is staged
// or once a deflated read stream had to seek.
template <class Ctx>
class ZipPkgFile : public ZipPkgEntry<Ctx>, public virtual BasePkgFile<Ctx> {
public:
    typedef typename ZipPkgEntry<Ctx>::String String;
    typedef typename ZipPkgEntry<Ctx>::CDEntry CDEntry;
    typedef boost::shared_ptr<IPkgFSFile<Ctx>> FilePtr;
    typedef boost::shared_ptr<IPkgFSFileName<Ctx>> FileNamePtr;
    typedef typename IPkgFile<Ctx>::StreamPtr StreamPtr;

    // MyTempFile is the staging file of one entry: a temporary file of the package's file
    // system, kept open or closed, deleted when it is no longer needed or with the entry.
    class MyTempFile {
    public:
        // HiddenState says whether the staging file is the entry's content source yet.
        enum HiddenState : std::uint32_t {
            kVisible = 0, // holds the entry's current content; reads come from it
            kHidden = 1   // being filled from the archive; not to be used yet
        };

        // MyTempFile makes an absent staging file of `package`.
        explicit MyTempFile(ZipPackage<Ctx>* package)
            : fPackage(package), fState(kVisible), fFile(), fName() {}
        // ~MyTempFile closes and deletes the staging file if there is one; never throws.
        ~MyTempFile();
        // create makes a new temporary file in state `state`; there must be none yet.
        void create(HiddenState state);
        // discard closes and deletes the staging file if there is one, which leaves it absent;
        // a failing close or delete throws.
        void discard();
        // exists is true while the staging file has a name.
        bool exists() const { return static_cast<bool>(fName); }

        ZipPackage<Ctx>* fPackage;
        HiddenState fState;
        FilePtr fFile;     // open staging file, or empty while it is closed
        FileNamePtr fName; // its name, or empty when there is no staging file

    private:
        MyTempFile(const MyTempFile&) = delete;
        MyTempFile& operator=(const MyTempFile&) = delete;
    };

    // ZipPkgFile(name, mustExist, package) makes the file `name` (see ZipPkgEntry).
    ZipPkgFile(const String& name, bool mustExist, ZipPackage<Ctx>* package);
    // ZipPkgFile(record, package) makes the file of a central record.
    ZipPkgFile(CDEntry* record, ZipPackage<Ctx>* package);
    // ZipPkgFile(record, name, package) is the same with the record's name given as a String.
    ZipPkgFile(CDEntry* record, String name, ZipPackage<Ctx>* package);

    void remove() override;
    SPRefType<IPkgFile<Ctx>> toFile() override;

    StreamPtr open(std::ios_base::openmode mode, bool raw) override;
    std::uint32_t getSize() const override;
    std::uint32_t getCompressedSize() const override;
    std::int64_t getSize64() const override;
    std::int64_t getCompressedSize64() const override;
    void setExpectedSize(std::int64_t size) override { this->fExpectedSize = size; }
    std::uint32_t getCRC32() override;
    void setExpectedCRC32(std::uint32_t crc) override { this->fExpectedCRC32 = crc; }
    String resolvePath(const String& reference) override;
    String getProperty(PkgPropertyName name) override;
    void setProperty(PkgPropertyName name, const String& value) override;
    int getArchivedMethod() const override;
    bool isEncrypted() const override;

    // write copies the whole file into the update's output: raw from the archive when it is
    // unchanged, else from its staging file; it fails with PkgErr_WriteFile when the output
    // stream fails.
    void write() override;

    // streamClosed takes back a stream that closed: finishes a direct write's records, closes
    // the staging file and forgets the stream.
    void streamClosed(ZipPkgStream<Ctx>* stream);
    // createTempFile decodes the whole entry into a new staging file, made visible at the end,
    // so that a read stream can seek.
    void createTempFile();
    // usingTempFile is true when the file has a staging file.
    bool usingTempFile() const { return fTempFile.exists(); }
    // getTempFile returns the staging file.
    MyTempFile& getTempFile() { return fTempFile; }
    // getOpenStreams returns the streams open on the file.
    std::list<ZipPkgStream<Ctx>*>& getOpenStreams() { return fOpenStreams; }
    // closeForPackageClose closes every open stream and the staging file, and deletes it.
    void closeForPackageClose();

protected:
    // ~ZipPkgFile requires that no stream is open; the staging file is deleted.
    ~ZipPkgFile() override;

    // makeStream creates the stream for an open() whose checks and bookkeeping are done and
    // records it in fOpenStreams.
    StreamPtr makeStream(std::ios_base::openmode mode, bool raw);
    // openForWrite does the bookkeeping of opening the file for writing and makes the stream.
    StreamPtr openForWrite(bool raw);

    bool fOpenedForWrite;
    std::list<ZipPkgStream<Ctx>*> fOpenStreams; // not owned
    MyTempFile fTempFile;

    template <class C>
    friend class ZipPackage;
    template <class C>
    friend class ZipPkgStreamBuf;
    template <class C>
    friend class ZipPkgStreamData;
    template <class C>
    friend class ZipPkgStream;
};

} // namespace zip
} // namespace pkg
