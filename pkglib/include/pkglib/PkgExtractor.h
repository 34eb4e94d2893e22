// PkgExtractor.h: writing the entries of a package into a folder on disk.
#pragma once

#include <pkglib/IPackage.h>
#include <pkglib/PackageException.h>
#include <pkglib/PkgExport.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pkg {

// PkgExtractLimits bound what one extraction may write, so that a small hostile package cannot
// fill a disk. They are checked against the sizes the central directory records and the folders
// its names imply before anything is written; the data itself can never produce more than its
// recorded size.
struct PKGLIB_API PkgExtractLimits {
    // fMaxTotalBytes is the most uncompressed bytes all extracted files may hold together.
    std::uint64_t fMaxTotalBytes = UINT64_MAX;
    // fMaxEntries is the most entries one extraction may make: files, and folders whether a
    // record names them or only a path implies them (a/b/c.txt makes three entries).
    std::uint64_t fMaxEntries = UINT64_MAX;
    // fMaxEntryRatio is the most an entry larger than fRatioFloor may expand (uncompressed size
    // divided by compressed size); 0 sets no bound. Real data expands far (a blank raster
    // image over 1000-fold), so documents are not bounded by it.
    std::uint64_t fMaxEntryRatio = 0;
    // fRatioFloor is the uncompressed size up to which an entry's ratio is not checked.
    std::uint64_t fRatioFloor = 0;

    // forDocuments returns limits generous enough for any real document, and far below what
    // exhausts a disk: 4 GiB in all and 100,000 entries. What a document costs is bounded by
    // what it writes (these limits, and the destination's free space and inodes, counted in
    // whole blocks), not by how well its entries compress.
    static PkgExtractLimits forDocuments();
};

// PkgNameRule says what happens to an entry whose name would leave the folder (a ".." segment).
enum PkgNameRule {
    // PkgName_Skip writes nothing for such an entry and goes on; empty and "." segments vanish,
    // so "/a//b" is written as a/b.
    PkgName_Skip,
    // PkgName_Refuse fails the extraction on such an entry, and on absolute names and names
    // with empty or "." segments.
    PkgName_Refuse,
};

// PkgExtractProgress is what a progress callback is told.
struct PkgExtractProgress {
    std::uint64_t fEntriesDone = 0;  // entries finished (written, made or skipped)
    std::uint64_t fEntriesTotal = 0; // entries the extraction visits
    std::uint64_t fBytesDone = 0;    // uncompressed bytes written so far
    std::uint64_t fBytesTotal = 0;   // uncompressed bytes the central directory announces
};

// PkgExtractOptions choose what an extraction writes and how.
struct PkgExtractOptions {
    // fNames selects entries: a name selects the record of exactly that name (with fSelectBelow,
    // a name ending in "/" also every record below it). Empty: every entry. A name that selects
    // nothing fails with PkgErr_EntryNotFound before anything is written.
    std::vector<std::string> fNames;
    // fSelectBelow lets a name of fNames that ends in "/" select everything below it.
    bool fSelectBelow = false;
    // fSelect, when set, chooses the entries in place of fNames: those whose name (to its first
    // NUL) it accepts. It is called on the caller's thread, once per record, before anything
    // is written.
    std::function<bool(std::string_view name)> fSelect;
    // fFilesOnly makes a selected folder record fail with PkgErr_BadArgument.
    bool fFilesOnly = false;
    // fSkipNames are names (of the package root) that are not written, such as "mimetype".
    std::vector<std::string> fSkipNames;
    // fNameRule says what happens to names that would leave the folder.
    PkgNameRule fNameRule = PkgName_Skip;
    // fLimits bound the extraction; they are checked, with the destination's free space and free
    // inodes, before anything is written. Free space is counted in the destination's blocks:
    // each file its content rounded up to whole blocks, each folder made one block.
    PkgExtractLimits fLimits;
    // fThreads is the number of threads that write files (1: the caller's own thread only).
    unsigned fThreads = 1;
    // fRemoveAllOnFailure makes a failed extraction remove every file and folder it made and put
    // back every file or link its files replaced; without it only the file being written when
    // the failure came is removed (and what it replaced put back). Always on with several
    // threads, so that the outcome never depends on which entries happened to be done.
    bool fRemoveAllOnFailure = false;
    // fTemporaryNames writes each file under a temporary name beside its own and renames it when
    // complete, replacing a file of that name; an interrupted run leaves no truncated file
    // under a real name. Without it a file is created anew (an existing file or link of that
    // name is moved aside first, never written through). Either way what a file replaces is
    // kept under a hidden name beside it until the run has written every file.
    bool fTemporaryNames = false;
    // fRestoreTimes sets each file's and folder's modification time from its DOS date and time.
    bool fRestoreTimes = false;
    // fRestoreModes gives files and folders the permission bits of entries made on Unix
    // (setuid, setgid and sticky bits are dropped; the process's umask applies).
    bool fRestoreModes = false;
    // fVerifyOnly decodes every selected file and checks it against its record's CRC-32, and
    // writes nothing: the folder is not used (it may be empty), nothing is made or changed on
    // disk, and free space, paths, fNameRule, fSkipNames and the options that shape what is
    // written do not apply. Every record of its own name is checked, wherever its name points.
    // Damage costs only its own entry: data that does not decode or match its CRC-32, a local
    // header that cannot be read, data that overlaps another entry's and data the library
    // cannot decode (encrypted, or a method it has no codec for) are each listed in the
    // summary's fFaults, and every other entry is still checked. The limits apply to what is
    // decoded (fMaxEntries counts the files). The run fails as an extraction does only where
    // the package as a whole cannot be read, a limit is passed, or fCancel or fProgress stop it.
    bool fVerifyOnly = false;
    // fNeverOverwrite leaves every file whose path exists already (a file, a link or anything
    // else) as it is: the entry is not written, and the summary notes it as skipped. Files are
    // then always written under a temporary name and put in place only where nothing is.
    bool fNeverOverwrite = false;
    // fKeepGoing makes damaged data (see PkgExtractException::isDamagedData) cost only its own
    // entry: nothing is left of it, the summary notes it as damaged, and every other entry is
    // written. Without it damaged data fails the extraction.
    bool fKeepGoing = false;
    // fCancel, when set, is polled between blocks; once true the extraction fails with
    // PkgExtract_Interrupted and cleans up as for any failure.
    const std::atomic<bool>* fCancel = nullptr;
    // fProgress is called on the caller's thread only: after each entry that thread writes,
    // during large entries, and about ten times a second while it waits for the other threads;
    // an exception from it ends the extraction as a failure.
    std::function<void(const PkgExtractProgress&)> fProgress;
};

// PkgExtractProblem classifies why an extraction failed.
enum PkgExtractProblem {
    PkgExtract_Package,     // the package's data or records (getErrorCode() says which)
    PkgExtract_System,      // the disk or the operating system (what() is its text)
    PkgExtract_CRCMismatch, // a file's content does not match the CRC-32 of its record
    PkgExtract_Limit,       // a limit of PkgExtractLimits, or the destination's space or inodes
    PkgExtract_Overlap,     // an entry's data overlaps another entry's
    PkgExtract_UnsafeName,  // PkgName_Refuse met a name that would leave the folder
    PkgExtract_Unsafe,      // a link or a non-folder where a folder must be
    PkgExtract_Interrupted, // fCancel became true
};

// PkgExtractException reports a failed extraction: the entry it failed on (empty when it failed
// before any entry), the problem, a message and, for package and system problems, the library's
// error code (PkgErr_Unknown for the others).
class PKGLIB_API PkgExtractException : public PkgException {
public:
    // PkgExtractException carries the given parts; what() is `message`.
    PkgExtractException(PkgExtractProblem problem, PkgLib_Package_Error code,
                        const std::string& entry, const std::string& message);

    // what returns the message.
    const char* what() const noexcept override { return fText.c_str(); }
    // getProblem returns the class of the failure.
    PkgExtractProblem getProblem() const noexcept { return fProblem; }
    // getEntry returns the name of the entry the extraction failed on, or "".
    const std::string& getEntry() const noexcept { return fEntry; }
    // isDamagedData is true for a CRC mismatch and for data that does not inflate.
    bool isDamagedData() const noexcept;

private:
    PkgExtractProblem fProblem;
    std::string fEntry;
    std::string fText;
};

// PkgExtractNoticeKind says how an entry came out otherwise than the archive stores it.
enum PkgExtractNoticeKind {
    PkgNotice_Skipped, // nothing was written for the entry (why: the notice's text)
    PkgNotice_Changed, // the entry was written, but not as what it is (a link as a file)
    PkgNotice_Damaged, // fKeepGoing: the entry's data is damaged, and nothing is left of it
};

// PkgExtractNotice is one entry that came out otherwise than stored: its name, how, a text that
// says why ("the name leaves the folder"; for damaged data the failure's what()) and, for damage
// the library reports, its error code (PkgErr_Unknown otherwise).
struct PkgExtractNotice {
    PkgExtractNoticeKind fKind;
    std::string fEntry;
    std::string fText;
    PkgLib_Package_Error fCode = PkgErr_Unknown;
};

// PkgExtractSummary counts what an extraction made: files written, folder records made and the
// bytes of the files (as the central directory announces them); fNotices lists, in
// central-directory order, every entry that was skipped, written otherwise than stored, or
// (with fKeepGoing) damaged. Entries of fSkipNames and those the selection leaves out are not
// noted. A verify-only run counts the files it checked (damaged or not) and their recorded
// bytes, and lists in fFaults, in central-directory order, the entries it found wrong: each as
// the PkgExtractException that an extraction would fail with (an entry it cannot decode as
// PkgExtract_Package with PkgErr_UnsupportedOperation, whose what() is undecodableReason's
// text, such as "encrypted").
struct PkgExtractSummary {
    std::uint64_t fFiles = 0;
    std::uint64_t fFolders = 0;
    std::uint64_t fBytes = 0;
    std::vector<PkgExtractNotice> fNotices;
    std::vector<PkgExtractException> fFaults;
};

// extractPackage writes the entries of `package` (open for reading, no changes pending) below
// the existing folder `folder`: folder records become folders, file records files with their
// parent folders, in central-directory order on one thread (on several, each takes runs of
// consecutive entries). Each file's data is read through the package's open file, never by its
// name again (a package renamed or replaced since it was opened extracts as opened, and one on a
// caller's own file system extracts through it), inflated in bounded memory (about 1.4 MB per
// thread), written with its CRC-32 checked, and nothing outside `folder` is ever written or
// followed: folders are opened one segment at a time without following links, files are created
// exclusively. Entries the entry streams refuse (encrypted, or compressed with another method than
// deflate) are refused before anything is written, an entry whose data overlaps another's when it
// is reached. Of several records that name one path ("a.txt", "./a.txt") the first is written; a
// record naming the folder itself ("./") is not; the summary notes every record not written for
// such a reason, or for a name that leaves the folder. Folders get their times and modes after
// every file, deepest first. It fails with PkgExtractException; what was written then stays or goes
// as fRemoveAllOnFailure says, the file being written is always removed, and no file that was there
// is lost to a failed run. With fVerifyOnly it reads and checks every selected
// entry on the same threads and writes nothing at all.
PKGLIB_API PkgExtractSummary extractPackage(IPackage<PkgAppContext>& package,
                                            const std::string& folder,
                                            const PkgExtractOptions& options);

} // namespace pkg
