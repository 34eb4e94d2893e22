// IPkgEntry, IPkgFile and IPkgDirectory: the entries of a package as clients hold them.
#pragma once

#include <pkglib/IPkgStream.h>
#include <pkglib/PkgEntryTypes.h>
#include <pkglib/PkgExport.h>
#include <pkglib/PkgPropertyName.h>
#include <pkglib/SPRefType.h>

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <ios>

namespace pkg {

template <class Ctx>
class IPackage;
template <class Ctx>
class IPkgFile;
template <class Ctx>
class IPkgDirectory;

// IPkgEntry is one file or directory of a package, named by its canonical entry name
// (slash-separated, no leading "/", directories end in "/", the root is "/"). Entries are
// reference-counted intrusively and handed out as SPRefType handles; an entry must not be used
// after its package is destroyed.
template <class Ctx>
class PKGLIB_API IPkgEntry {
public:
    typedef typename Ctx::String String;

    // remove marks the entry deleted (files: also drops its sizes and CRC); under
    // kConformanceMaintain removing "mimetype" fails with PkgErr_ConformanceViolation.
    virtual void remove() = 0;
    // isDeleted is true once remove() was called (and no write has brought the entry back).
    virtual bool isDeleted() const = 0;
    // isModified is true when the next commit must write the entry.
    virtual bool isModified() const = 0;
    // setCompressionMethod sets the method of the next write: stored or deflated, anything
    // else fails with PkgErr_BadArgument. It does not mark the entry modified.
    virtual void setCompressionMethod(CompressionMethod method) = 0;
    // getCompressionMethod returns stored or deflated.
    virtual CompressionMethod getCompressionMethod() const = 0;
    // getName returns the canonical entry name.
    virtual String getName() const = 0;
    // getParent always returns null: entries do not link to their parents.
    virtual IPkgDirectory<Ctx>* getParent() const = 0;
    // getPackage returns the owning package; never null.
    virtual IPackage<Ctx>* getPackage() const = 0;
    // addRef adds one to the intrusive reference count.
    virtual void addRef() = 0;
    // release subtracts one and destroys the entry when the count reaches 0.
    virtual void release() = 0;
    // getEntryType returns PkgEntry_File or PkgEntry_Directory.
    virtual PkgEntryType getEntryType() const = 0;
    // toFile returns a new handle (with its own reference) to this file; on a directory it
    // fails with PkgErr_UnsupportedOperation.
    virtual SPRefType<IPkgFile<Ctx>> toFile() = 0;
    // toDirectory returns a new handle (with its own reference) to this directory; on a file it
    // fails with PkgErr_UnsupportedOperation.
    virtual SPRefType<IPkgDirectory<Ctx>> toDirectory() = 0;
    // ~IPkgEntry destroys the entry; only release() may call it.
    virtual ~IPkgEntry() {}
};

// IPkgFile is a file entry: content through streams, sizes, CRC and properties.
template <class Ctx>
class PKGLIB_API IPkgFile : public virtual IPkgEntry<Ctx> {
public:
    typedef typename Ctx::String String;
    typedef boost::shared_ptr<IPkgStream<Ctx>> StreamPtr;

    // ~IPkgFile destroys the file; it must have no open streams left.
    virtual ~IPkgFile() {}
    // open returns a stream over the content: `in` reads, `out` writes (in an update the
    // first writer goes straight into the output, others are staged); in|out fails with
    // PkgErr_NotImplemented, neither with PkgErr_BadArgument. With `raw` the stored bytes are
    // read or written as they are, without inflating or deflating.
    virtual StreamPtr open(std::ios_base::openmode mode, bool raw) = 0;
    // getSize returns getSize64() as 32 bits, 0xFFFFFFFF when it is 0xFFFFFFFF or more.
    virtual std::uint32_t getSize() const = 0;
    // getCompressedSize returns getCompressedSize64() as 32 bits, likewise clamped.
    virtual std::uint32_t getCompressedSize() const = 0;
    // getSize64 returns the uncompressed size of the record being built, else of the current
    // record; when that is 0 or there is no record, the expected size.
    virtual std::int64_t getSize64() const = 0;
    // getCompressedSize64 returns the compressed size of the record being built, else of the
    // current record, else 0.
    virtual std::int64_t getCompressedSize64() const = 0;
    // setExpectedSize announces the uncompressed size (for raw writes and unseekable outputs).
    virtual void setExpectedSize(std::int64_t size) = 0;
    // getCRC32 returns the CRC of the record being built, else of the current record; when that
    // is 0 or there is no record, the expected CRC.
    virtual std::uint32_t getCRC32() = 0;
    // setExpectedCRC32 announces the CRC-32 (for raw writes and unseekable outputs).
    virtual void setExpectedCRC32(std::uint32_t crc) = 0;
    // resolvePath turns a reference found in this file into an absolute entry name with a
    // leading "/"; references with a URI scheme or starting with "//" are returned unchanged.
    virtual String resolvePath(const String& reference) = 0;
    // getProperty returns a zip property (DOS date, time, Mac type and creator) or a generic
    // one from the package-properties document; an empty string when none is set.
    virtual String getProperty(PkgPropertyName name) = 0;
    // setProperty sets a zip property (refused once a write stream was opened on the file) or,
    // inside an update, a generic one.
    virtual void setProperty(PkgPropertyName name, const String& value) = 0;
    // getArchivedMethod returns the compression method of the record that describes the
    // file's data in the archive (0 stored, 8 deflated, 12 bzip2, 14 LZMA, ...), or -1 when the
    // file has no record yet. pkgCanDecode says which read decoded; getCompressionMethod names
    // the method of the next write.
    virtual int getArchivedMethod() const = 0;
    // isEncrypted is true when the file's archived data is encrypted (flag bit 0): it can be
    // read and copied only raw.
    virtual bool isEncrypted() const = 0;
};

// IPkgDirectory is a directory entry. A directory that exists only as the prefix of other
// entries is made on demand and written only if create() is called.
template <class Ctx>
class PKGLIB_API IPkgDirectory : public virtual IPkgEntry<Ctx> {
public:
    // ~IPkgDirectory destroys the directory.
    virtual ~IPkgDirectory() {}
    // create makes the directory part of the package (written at once in an update, queued
    // otherwise); on a directory that exists and is not deleted it fails with
    // PkgErr_DirectoryExists.
    virtual void create() = 0;
};

} // namespace pkg
