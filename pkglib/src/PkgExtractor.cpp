// PkgExtractor.cpp: the extraction engine: the plan made from the central directory, the
// threads that write the files, and the clean-up of a failed run.
#include "EntryDecoder.h"
#include "ExtractFolder.h"
#include "ExtractJob.h"
#include "ExtractRepeats.h"
#include "ExtractRoom.h"
#include "FolderTree.h"
#include "PackageSource.h"
#include "ZipPackage.h"
#include "ZpCentralDir.h"

#include <pkglib/PkgExtractor.h>
#include <pkglib/PkgRecordView.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace pkg {

PkgExtractLimits PkgExtractLimits::forDocuments() {
    PkgExtractLimits limits;
    limits.fMaxTotalBytes = std::uint64_t(4) << 30;
    limits.fMaxEntries = 100000;
    return limits;
}

PkgExtractException::PkgExtractException(PkgExtractProblem problem, PkgLib_Package_Error code,
                                         const std::string& entry, const std::string& message)
    : PkgException(code), fProblem(problem), fEntry(entry), fText(message) {}

bool PkgExtractException::isDamagedData() const noexcept {
    return fProblem == PkgExtract_CRCMismatch ||
           (fProblem == PkgExtract_Package && getErrorCode() == PkgErr_Decompress);
}

namespace {

using zip::EntryDecoder;
using zip::ExtractFolder;
using zip::ExtractJob;
using zip::FolderCursor;
using zip::FolderTree;
using zip::PackageSource;

typedef zip::ZipPackage<PkgAppContext> Package;

// A chunk is the run of consecutive entries a thread takes at once. It ends at kChunkEntries
// entries, before an entry that would take it past kChunkBytes of output, and, once it holds
// kChunkFolderEntries, where the entries' folder changes: the entries of one folder stay on one
// thread (its folder stays open, and threads do not queue on one folder's lock), and large
// entries spread over the threads.
const std::size_t kChunkEntries = 256;
const std::size_t kChunkFolderEntries = 16;
const std::uint64_t kChunkBytes = 4 << 20;
// kProgressBytes is how much of a large entry is written between two progress calls.
const std::uint64_t kProgressBytes = 4 << 20;
// kOpenFolders is how many folders the threads of one extraction keep open between them.
const std::size_t kOpenFolders = 256;
// kMaxThreads bounds the threads an extraction starts, whatever the caller asks.
const unsigned kMaxThreads = 64;
// kUnixHost is the "version made by" host of entries whose attributes hold a Unix mode.
const std::uint8_t kUnixHost = 3;
// kExists is why fNeverOverwrite skips a file.
const char kExists[] = "a file of that name exists";

[[noreturn]] void fail(PkgExtractProblem problem, const std::string& entry,
                       const std::string& message, PkgLib_Package_Error code = PkgErr_Unknown) {
    throw PkgExtractException(problem, code, entry, message);
}

// pathFor turns an entry name into its path below the folder, by the rule: true with the path,
// or false for a name that is not to be written (PkgName_Skip) or fails (PkgName_Refuse).
bool pathFor(const char* name, PkgNameRule rule, std::string& path) {
    path.clear();
    if (rule == PkgName_Refuse && (name[0] == '\0' || name[0] == '/'))
        return false;
    const char* p = name;
    while (*p != '\0') {
        const char* end = std::strchr(p, '/');
        const std::size_t n = end != nullptr ? static_cast<std::size_t>(end - p) : std::strlen(p);
        const std::string_view segment(p, n);
        if (segment == "..")
            return false;
        if (segment.empty() || segment == ".") {
            if (rule == PkgName_Refuse)
                return false;
        } else {
            if (!path.empty())
                path += '/';
            path.append(segment.data(), segment.size());
        }
        if (end == nullptr)
            break;
        p = end + 1;
    }
    return true;
}

// sameFolder is true when the paths a and b lie in the same folder.
bool sameFolder(const std::string& a, const std::string& b) {
    const std::string::size_type slashA = a.rfind('/');
    const std::string::size_type slashB = b.rfind('/');
    if (slashA != slashB)
        return false;
    return slashA == std::string::npos || a.compare(0, slashA, b, 0, slashB) == 0;
}

// umaskOf returns the process's file-creation mask without changing it (reading it with umask()
// would change it for every thread for a moment).
mode_t umaskOf() {
    mode_t mask = 022;
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr) {
            unsigned value = 0;
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value);
                break;
            }
        }
        std::fclose(status);
    }
    return mask;
}

// Plan is what an extraction writes, taken from the central directory before anything is.
struct Plan {
    std::vector<ExtractJob> fJobs; // in central-directory order
    std::uint64_t fBytes = 0;
    std::uint64_t fFiles = 0;
    // fFolders holds every folder the written paths name or imply, each once; the cursors mark
    // there the folders they make.
    FolderTree fFolders;
    // fNames holds every record's name (to its first NUL) and a NUL, for the jobs' fName; a
    // vector, whose bytes stay where they are when the plan moves.
    std::vector<char> fNames;
    // fNotices are the entries the plan skips or changes, each with the index of its job (of
    // the next job for a record that gets none).
    std::vector<std::pair<std::size_t, PkgExtractNotice>> fNotices;
};

// note adds a notice about the entry `name` to `notices`, at job `index`.
void note(std::vector<std::pair<std::size_t, PkgExtractNotice>>& notices, std::size_t index,
          PkgExtractNoticeKind kind, const char* name, const std::string& text) {
    PkgExtractNotice notice;
    notice.fKind = kind;
    notice.fEntry = name;
    notice.fText = text;
    notices.emplace_back(index, std::move(notice));
}

// failEntries fails for a plan of more than `limit` files and folders.
[[noreturn]] void failEntries(std::uint64_t limit) {
    fail(PkgExtract_Limit, "",
         "entry limit reached: more than " + std::to_string(limit) +
             " files and folders, counting the folders that the names imply");
}

// selected marks the records that the options' names select; a name that selects nothing fails.
std::vector<bool> selected(const PkgRecordView& records, const PkgExtractOptions& options) {
    std::vector<bool> chosen(records.size(), options.fNames.empty());
    if (options.fSelect) {
        for (std::size_t i = 0; i < records.size(); ++i)
            chosen[i] = options.fSelect(records[i].entryName());
        return chosen;
    }
    // Many names are looked up through a map of the first record of each name.
    std::unordered_map<std::string_view, std::size_t> first;
    if (options.fNames.size() > 4) {
        first.reserve(records.size());
        for (std::size_t i = 0; i < records.size(); ++i)
            first.emplace(records[i].entryName(), i);
    }
    for (const std::string& name : options.fNames) {
        bool found = false;
        const bool below = options.fSelectBelow && !name.empty() && name.back() == '/';
        if (!below && !first.empty()) {
            const auto at = first.find(name);
            if (at == first.end())
                fail(PkgExtract_Package, name, pkgErrorMessage(PkgErr_EntryNotFound),
                     PkgErr_EntryNotFound);
            chosen[at->second] = true;
            continue;
        }
        for (std::size_t i = 0; i < records.size(); ++i) {
            const std::string_view candidate = records[i].entryName();
            if (candidate == name || (below && candidate.compare(0, name.size(), name) == 0)) {
                chosen[i] = true;
                found = true;
                if (!below)
                    break;
            }
        }
        if (!found)
            fail(PkgExtract_Package, name, pkgErrorMessage(PkgErr_EntryNotFound),
                 PkgErr_EntryNotFound);
    }
    return chosen;
}

Plan makePlan(const Package& package, std::uint64_t fileSize, const std::string& folder,
              const PkgExtractOptions& options) {
    // The records as read at opening, without an object for each.
    const PkgRecordView records(package);
    const std::vector<bool> chosen = selected(records, options);
    const PkgExtractLimits& limits = options.fLimits;
    Plan plan;
    plan.fJobs.reserve(records.size());
    std::size_t nameBytes = 0;
    for (std::size_t i = 0; i < records.size(); ++i)
        if (chosen[i])
            nameBytes += records[i].entryName().size() + 1;
    plan.fNames.reserve(nameBytes); // never grows below: the jobs point into it
    std::unordered_set<std::string_view> seen;
    seen.reserve(records.size());
    zip::PathRepeats repeats;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!chosen[i])
            continue;
        const PkgRecord r = records[i];
        const std::string_view name = r.entryName();
        ExtractJob job;
        job.fName = plan.fNames.data() + plan.fNames.size();
        plan.fNames.insert(plan.fNames.end(), name.begin(), name.end());
        plan.fNames.push_back('\0');
        // Of several records of one name the first is the entry; the rest are that entry again.
        if (!seen.insert(std::string_view(job.fName)).second) {
            note(plan.fNotices, plan.fJobs.size(), PkgNotice_Skipped, job.fName,
                 "an earlier entry has the same name");
            continue;
        }
        const std::size_t nameLen = std::strlen(job.fName);
        job.fFolder = nameLen > 0 && job.fName[nameLen - 1] == '/';
        if (job.fFolder && options.fFilesOnly)
            fail(PkgExtract_Package, job.fName, pkgErrorMessage(PkgErr_BadArgument),
                 PkgErr_BadArgument);
        const bool skipped = std::find(options.fSkipNames.begin(), options.fSkipNames.end(),
                                       job.fName) != options.fSkipNames.end();
        if (!skipped && !pathFor(job.fName, options.fNameRule, job.fPath)) {
            if (options.fNameRule == PkgName_Refuse)
                fail(PkgExtract_UnsafeName, job.fName, "the name leaves the folder");
            job.fWrite = false;
            note(plan.fNotices, plan.fJobs.size(), PkgNotice_Skipped, job.fName,
                 "the name leaves the folder");
        }
        // A record whose name keeps no segment ("./", "//") would be the folder itself, which
        // is the caller's: not written. Of records naming one path the first is written.
        job.fWrite = job.fWrite && !skipped;
        if (job.fWrite) {
            const char* why = nullptr;
            if (job.fPath.empty())
                why = "the name is that of the folder extracted into";
            else if (!repeats.isFirst(plan.fJobs, job.fPath))
                why = "an earlier entry has the same path";
            if (why != nullptr) {
                note(plan.fNotices, plan.fJobs.size(), PkgNotice_Skipped, job.fName, why);
                job.fWrite = false;
            }
        }
        // Paths the system cannot name as a whole are refused, as opening them by path would
        // be: whatever removes the folder later must be able to reach all of it.
        if (job.fWrite && folder.size() + 1 + job.fPath.size() >= PATH_MAX)
            fail(PkgExtract_System, job.fName, std::strerror(ENAMETOOLONG));
        job.fMethod = r.method;
        job.fFlags = r.flags;
        // Data the library cannot decode is refused, as the entry streams refuse it.
        if (job.fWrite && !job.fFolder && !r.canDecode()) {
            if (r.encrypted())
                fail(PkgExtract_Package, job.fName, "the entry is encrypted",
                     PkgErr_UnsupportedOperation);
            fail(PkgExtract_Package, job.fName,
                 "the entry is compressed with method " + std::to_string(r.method) +
                     ", which cannot be decoded",
                 PkgErr_UnsupportedOperation);
        }
        job.fNameLen = static_cast<std::uint16_t>(r.name.size());
        job.fDosDate = r.dosDate;
        job.fDosTime = r.dosTime;
        job.fHasExactTime = r.hasExactTime;
        job.fExactTime = r.exactTime;
        job.fExactNanos = r.exactTimeNanos;
        job.fCRC32 = r.crc32;
        job.fHeaderOffset = r.localHeaderOffset;
        job.fCompressedSize = r.compressedSize;
        job.fSize = r.size;
        // A link is written as a file that holds its target: one cannot be made below the folder
        // without letting a later entry be written through it.
        if (job.fWrite && !job.fFolder && r.hostSystem == kUnixHost &&
            ((r.externalAttributes >> 16) & S_IFMT) == S_IFLNK)
            note(plan.fNotices, plan.fJobs.size(), PkgNotice_Changed, job.fName,
                 "a symbolic link, written as a file that holds its target");
        if (options.fRestoreModes && r.hostSystem == kUnixHost) {
            const std::uint32_t unixMode = r.externalAttributes >> 16;
            const std::uint32_t type = unixMode & S_IFMT;
            // A link's text is written as a file's content, with the default mode.
            if (type == 0 || type == (job.fFolder ? S_IFDIR : S_IFREG))
                job.fMode = unixMode & 0777;
        }
        if (job.fWrite) {
            if (!job.fFolder) {
                ++plan.fFiles;
                if (job.fSize > UINT64_MAX - plan.fBytes)
                    plan.fBytes = UINT64_MAX;
                else
                    plan.fBytes += job.fSize;
                if (limits.fMaxEntryRatio != 0 && job.fSize > limits.fRatioFloor &&
                    job.fSize / limits.fMaxEntryRatio >= job.fCompressedSize + 1)
                    fail(PkgExtract_Limit, job.fName,
                         "the entry expands more than " + std::to_string(limits.fMaxEntryRatio) +
                             "-fold");
            }
        }
        plan.fJobs.push_back(std::move(job));
    }
    if (plan.fBytes > limits.fMaxTotalBytes)
        fail(PkgExtract_Limit, "",
             "size limit reached: " + std::to_string(plan.fBytes) +
                 " bytes, more than the limit of " + std::to_string(limits.fMaxTotalBytes));
    // Every folder a path implies is made, whether or not a record names it, and counts as an
    // entry once. Counting stops as soon as the limit is passed: a few records with deep names
    // cost no more than the limit allows.
    if (plan.fFiles > limits.fMaxEntries)
        failEntries(limits.fMaxEntries);
    for (const ExtractJob& job : plan.fJobs) {
        if (!job.fWrite)
            continue;
        std::string_view folderPath(job.fPath);
        if (!job.fFolder) {
            const std::string::size_type slash = job.fPath.rfind('/');
            folderPath = folderPath.substr(0, slash == std::string::npos ? 0 : slash);
        }
        plan.fFolders.add(folderPath);
        if (plan.fFolders.size() > limits.fMaxEntries - plan.fFiles)
            failEntries(limits.fMaxEntries);
    }

    // Each file's data must end before the next local header in the file: two records that
    // share data (the "overlapping files" bomb) are refused.
    std::vector<ExtractJob*> byOffset;
    for (ExtractJob& job : plan.fJobs)
        if (job.fWrite && !job.fFolder)
            byOffset.push_back(&job);
    std::sort(byOffset.begin(), byOffset.end(), [](const ExtractJob* a, const ExtractJob* b) {
        return a->fHeaderOffset < b->fHeaderOffset;
    });
    for (std::size_t i = 0; i < byOffset.size(); ++i)
        byOffset[i]->fDataLimit =
            i + 1 < byOffset.size() ? byOffset[i + 1]->fHeaderOffset : fileSize;
    return plan;
}

// Run is one extraction in progress: the plan, the shared counters and the first failure.
class Run {
public:
    Run(const Plan& plan, const PkgExtractOptions& options, PackageSource& source)
        : fPlan(plan), fOptions(options), fSource(source) {
        const std::vector<ExtractJob>& jobs = plan.fJobs;
        for (std::size_t start = 0; start < jobs.size();) {
            Chunk chunk{start, start, 0};
            while (chunk.fEnd < jobs.size()) {
                const ExtractJob& next = jobs[chunk.fEnd];
                const std::size_t count = chunk.fEnd - chunk.fStart;
                if (count > 0 &&
                    (count >= kChunkEntries || chunk.fBytes + next.fSize > kChunkBytes ||
                     (count >= kChunkFolderEntries &&
                      !sameFolder(jobs[chunk.fEnd - 1].fPath, next.fPath))))
                    break;
                chunk.fBytes += next.fSize;
                ++chunk.fEnd;
            }
            fChunks.push_back(chunk);
            start = chunk.fEnd;
        }
    }

    // largestFirst orders the chunks by their output, largest first, so that no large entry
    // starts last and keeps one thread busy after the others are done. One thread keeps the
    // central directory's order.
    void largestFirst() {
        std::stable_sort(fChunks.begin(), fChunks.end(),
                         [](const Chunk& a, const Chunk& b) { return a.fBytes > b.fBytes; });
    }

    // work runs one thread's share; `reporting` is true on the caller's thread, which tells
    // the progress callback after each entry and during large ones.
    void work(FolderCursor& cursor, bool reporting);
    // failed is true once any thread has failed.
    bool failed() const { return fStop.load(); }
    // rethrow throws the failure of the earliest entry that failed.
    [[noreturn]] void rethrow() { std::rethrow_exception(fFailure); }
    // report tells the progress callback the counts so far.
    void report() {
        if (!fOptions.fProgress)
            return;
        PkgExtractProgress p;
        p.fEntriesDone = fEntriesDone.load();
        p.fEntriesTotal = fPlan.fJobs.size();
        p.fBytesDone = fBytesDone.load();
        p.fBytesTotal = fPlan.fBytes;
        fOptions.fProgress(p);
    }
    // noteFailure keeps the failure of job `index` when it is the earliest so far.
    void noteFailure(std::size_t index, std::exception_ptr failure) {
        std::lock_guard<std::mutex> lock(fMutex);
        if (!fFailure || index < fFailureIndex) {
            fFailure = failure;
            fFailureIndex = index;
        }
        fStop.store(true);
    }
    // note adds a notice about job `index`, from any thread.
    void note(std::size_t index, PkgExtractNoticeKind kind, const std::string& text,
              PkgLib_Package_Error code = PkgErr_Unknown) {
        std::lock_guard<std::mutex> lock(fMutex);
        pkg::note(fNotices, index, kind, fPlan.fJobs[index].fName, text);
        fNotices.back().second.fCode = code;
    }
    // takeNotices returns the plan's notices and the run's, in central-directory order.
    std::vector<PkgExtractNotice> takeNotices() {
        std::vector<std::pair<std::size_t, PkgExtractNotice>> all = fPlan.fNotices;
        all.insert(all.end(), fNotices.begin(), fNotices.end());
        std::stable_sort(
            all.begin(), all.end(),
            [](const std::pair<std::size_t, PkgExtractNotice>& a,
               const std::pair<std::size_t, PkgExtractNotice>& b) { return a.first < b.first; });
        std::vector<PkgExtractNotice> notices;
        notices.reserve(all.size());
        for (auto& notice : all)
            notices.push_back(std::move(notice.second));
        return notices;
    }

private:
    // Counter adds the bytes of one file to the run's count and, on the reporting thread,
    // tells the progress callback during large files.
    class Counter : public EntryDecoder::Written {
    public:
        Counter(Run& run, bool reporting) : fRun(run), fReporting(reporting) {}
        void written(std::uint64_t n) override {
            fRun.fBytesDone.fetch_add(n, std::memory_order_relaxed);
            fSinceReport += n;
            if (fReporting && fSinceReport >= kProgressBytes) {
                fSinceReport = 0;
                fRun.report();
            }
        }

    private:
        Run& fRun;
        bool fReporting;
        std::uint64_t fSinceReport = 0;
    };

    void extract(std::size_t index, EntryDecoder& decoder, FolderCursor& cursor, bool reporting);
    // keepDamaged notes the current exception, failing job `index`, as damaged data and returns
    // true when fKeepGoing lets the run go on past it.
    bool keepDamaged(std::size_t index);

    const Plan& fPlan;
    const PkgExtractOptions& fOptions;
    PackageSource& fSource;
    struct Chunk {
        std::size_t fStart;
        std::size_t fEnd;
        std::uint64_t fBytes;
    };
    std::vector<Chunk> fChunks;
    std::atomic<std::size_t> fNextChunk{0};
    std::atomic<std::uint64_t> fEntriesDone{0};
    std::atomic<std::uint64_t> fBytesDone{0};
    std::atomic<bool> fStop{false};
    std::mutex fMutex;
    std::exception_ptr fFailure;
    std::size_t fFailureIndex = 0;
    std::vector<std::pair<std::size_t, PkgExtractNotice>> fNotices;
};

// withEntry returns the failure of the current exception, named after `entry`.
std::exception_ptr withEntry(const char* entry) {
    try {
        throw;
    } catch (const PkgExtractException& e) {
        if (!e.getEntry().empty())
            return std::current_exception();
        return std::make_exception_ptr(
            PkgExtractException(e.getProblem(), e.getErrorCode(), entry, e.what()));
    } catch (const PkgException& e) {
        return std::make_exception_ptr(
            PkgExtractException(PkgExtract_Package, e.getErrorCode(), entry, e.what()));
    } catch (const std::bad_alloc&) {
        return std::make_exception_ptr(PkgExtractException(
            PkgExtract_Package, PkgErr_OutOfMemory, entry, pkgErrorMessage(PkgErr_OutOfMemory)));
    } catch (const std::exception& e) {
        return std::make_exception_ptr(
            PkgExtractException(PkgExtract_System, PkgErr_Unknown, entry, e.what()));
    }
}

void Run::work(FolderCursor& cursor, bool reporting) {
    std::size_t index = 0;
    try {
        EntryDecoder decoder(fSource, fOptions.fCancel);
        for (;;) {
            const std::size_t chunk = fNextChunk.fetch_add(1);
            if (chunk >= fChunks.size())
                return;
            for (index = fChunks[chunk].fStart; index < fChunks[chunk].fEnd; ++index) {
                if (fStop.load(std::memory_order_relaxed))
                    return;
                try {
                    extract(index, decoder, cursor, reporting);
                } catch (...) {
                    if (!keepDamaged(index))
                        throw;
                }
                fEntriesDone.fetch_add(1);
                if (reporting)
                    report();
            }
        }
    } catch (...) {
        noteFailure(index, withEntry(index < fPlan.fJobs.size() ? fPlan.fJobs[index].fName : ""));
    }
}

bool Run::keepDamaged(std::size_t index) {
    if (!fOptions.fKeepGoing)
        return false;
    try {
        std::rethrow_exception(withEntry(fPlan.fJobs[index].fName));
    } catch (const PkgExtractException& e) {
        if (!e.isDamagedData())
            return false;
        note(index, PkgNotice_Damaged, e.what(),
             e.getProblem() == PkgExtract_Package ? e.getErrorCode() : PkgErr_Unknown);
    }
    return true;
}

void Run::extract(std::size_t index, EntryDecoder& decoder, FolderCursor& cursor, bool reporting) {
    const ExtractJob& job = fPlan.fJobs[index];
    // Every record visited has its local header read, written or not, as the library's
    // iteration reads it when it makes the entry.
    const std::uint64_t start = decoder.locate(job);
    if (!job.fWrite)
        return;
    if (job.fFolder) {
        cursor.folder(job.fPath, job.fPath.size());
        return;
    }
    if (decoder.dataEnd(job, start) > job.fDataLimit)
        fail(PkgExtract_Overlap, job.fName, "the entry's data overlaps another entry's",
             PkgErr_NotValidPackage);
    const std::string::size_type slash = job.fPath.rfind('/');
    const std::size_t parentLength = slash == std::string::npos ? 0 : slash;
    const int dirFd = cursor.folder(job.fPath, parentLength);
    const char* leaf = job.fPath.c_str() + (slash == std::string::npos ? 0 : slash + 1);
    // Never overwriting, the file is written only where nothing is, and put in place only
    // where nothing has come meanwhile.
    const bool neverOverwrite = fOptions.fNeverOverwrite;
    struct stat existing;
    if (neverOverwrite && ::fstatat(dirFd, leaf, &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        note(index, PkgNotice_Skipped, kExists);
        return;
    }
    const bool temporaryName = fOptions.fTemporaryNames || neverOverwrite;
    std::string temporary;
    // What stood at the file's name waits under `aside` until the run ends, so that a failed run
    // can put it back.
    std::string aside;
    const std::uint32_t mode = job.fMode != 0 ? job.fMode : 0666;
    int out = cursor.createFile(dirFd, leaf, mode, temporaryName ? &temporary : nullptr, aside);
    const char* written = temporaryName ? temporary.c_str() : leaf;
    try {
        Counter counter(*this, reporting);
        const std::uint32_t crc = decoder.copy(job, start, out, counter);
        if (crc != job.fCRC32) {
            char text[96];
            std::snprintf(text, sizeof text,
                          "the content does not match its CRC-32 (%08x recorded, %08x read)",
                          job.fCRC32, crc);
            fail(PkgExtract_CRCMismatch, job.fName, text);
        }
        if (fOptions.fRestoreTimes) {
            // The UTC time of an extra block is exact in every time zone; the DOS time is
            // taken as local time, as the tools that write it meant it.
            const std::time_t when = job.fHasExactTime
                                         ? static_cast<std::time_t>(job.fExactTime)
                                         : cursor.fileTime(job.fDosDate, job.fDosTime);
            struct timespec times[2];
            times[0].tv_sec = when;
            times[0].tv_nsec = job.fHasExactTime ? static_cast<long>(job.fExactNanos) : 0;
            times[1] = times[0];
            if (when != static_cast<std::time_t>(-1) && ::futimens(out, times) != 0)
                fail(PkgExtract_System, job.fName,
                     std::string("cannot set the file's time: ") + std::strerror(errno));
        }
        const int closed = ::close(out);
        out = -1;
        if (closed != 0)
            fail(PkgExtract_System, job.fName,
                 std::string("cannot write the file: ") + std::strerror(errno));
        if (neverOverwrite) {
            if (!cursor.placeNewFile(dirFd, temporary, leaf)) {
                ::unlinkat(dirFd, temporary.c_str(), 0);
                note(index, PkgNotice_Skipped, kExists);
                return;
            }
        } else if (temporaryName) {
            cursor.placeFile(dirFd, temporary, leaf, aside);
        }
    } catch (...) {
        if (out >= 0)
            ::close(out);
        // The old item takes its name back, replacing the unfinished file in one step.
        if (aside.empty() || ::renameat(dirFd, aside.c_str(), dirFd, leaf) != 0)
            ::unlinkat(dirFd, written, 0);
        throw;
    }
    if (aside.empty())
        cursor.noteFile(job.fPath);
    else
        cursor.noteReplaced(job.fPath, aside);
}

// openSource returns the source of the package's open file, failing as the extraction does.
std::unique_ptr<PackageSource> openSource(IPackage<PkgAppContext>& package) {
    try {
        return PackageSource::open(package.getFSFile());
    } catch (const PkgException& e) {
        const PkgExtractProblem problem =
            e.getErrorCode() == PkgErr_Unknown ? PkgExtract_System : PkgExtract_Package;
        fail(problem, "", std::string("cannot read the package: ") + e.what(), e.getErrorCode());
    }
}

// FolderAttributes is what a folder record gives its folder: a time (-1: none) and permission
// bits (0: none).
struct FolderAttributes {
    const ExtractJob* fJob;
    std::time_t fWhen;
    std::uint32_t fMode;
};

// folderAttributes lists the folders of the plan that get a time or a mode, deepest first, so
// that a folder whose mode forbids entering it is not on the way to one still to come; `records`
// is set to the number of folder records written.
std::vector<FolderAttributes> folderAttributes(const Plan& plan, const PkgExtractOptions& options,
                                               std::uint64_t& records) {
    std::vector<FolderAttributes> folders;
    const mode_t mask = umaskOf();
    zip::DOSTimeDecoder times;
    records = 0;
    for (const ExtractJob& job : plan.fJobs) {
        if (!job.fWrite || !job.fFolder)
            continue;
        ++records;
        const std::uint32_t mode = job.fMode != 0 ? (job.fMode & ~mask) : 0;
        std::time_t when = static_cast<std::time_t>(-1);
        if (options.fRestoreTimes)
            when = job.fHasExactTime ? static_cast<std::time_t>(job.fExactTime)
                                     : times.timeOf(job.fDosDate, job.fDosTime);
        if (when != static_cast<std::time_t>(-1) || mode != 0)
            folders.push_back(FolderAttributes{&job, when, mode});
    }
    // A folder's path is longer than those of the folders it lies in.
    std::stable_sort(folders.begin(), folders.end(),
                     [](const FolderAttributes& a, const FolderAttributes& b) {
                         return a.fJob->fPath.size() > b.fJob->fPath.size();
                     });
    return folders;
}

// applyFolderAttributes gives the folders their times and modes; `changed` gets each folder and
// the mode it had, for a failed run to give back. With `checkOnly` it changes nothing and fails
// as the change would where the caller may not make it.
void applyFolderAttributes(const ExtractFolder& destination,
                           const std::vector<FolderAttributes>& folders, bool checkOnly,
                           std::vector<std::pair<std::string, std::uint32_t>>& changed) {
    for (const FolderAttributes& folder : folders) {
        try {
            if (checkOnly) {
                destination.checkChangeable(folder.fJob->fPath);
                continue;
            }
            const std::uint32_t before =
                destination.setFolderAttributes(folder.fJob->fPath, folder.fWhen, folder.fMode);
            if (folder.fMode != 0)
                changed.emplace_back(folder.fJob->fPath, before);
        } catch (...) {
            std::rethrow_exception(withEntry(folder.fJob->fName));
        }
    }
}

} // namespace

PkgExtractSummary extractPackage(IPackage<PkgAppContext>& package, const std::string& folder,
                                 const PkgExtractOptions& options) {
    Package* zipPackage = dynamic_cast<Package*>(&package);
    if (zipPackage == nullptr || zipPackage->getCentralDir() == nullptr)
        fail(PkgExtract_Package, "", pkgErrorMessage(PkgErr_IllegalState), PkgErr_IllegalState);
    if (zipPackage->isInUpdate() || zipPackage->isModified())
        fail(PkgExtract_Package, "", pkgErrorMessage(PkgErr_UpdateInProgress),
             PkgErr_UpdateInProgress);

    // The package is read through the file it was opened on, never by its name again: a
    // package renamed or replaced since still extracts what was opened, and one on a caller's
    // own file system reads through it.
    const std::unique_ptr<PackageSource> source = openSource(package);
    Plan plan = makePlan(*zipPackage, source->size(), folder, options);
    ExtractFolder destination(folder);
    zip::checkRoom(destination.descriptor(), folder, plan.fJobs, plan.fFolders.size());

    unsigned threads = std::max(1u, std::min(options.fThreads, kMaxThreads));
    if (threads > plan.fFiles)
        threads = plan.fFiles > 1 ? static_cast<unsigned>(plan.fFiles) : 1;
    const bool removeAll = options.fRemoveAllOnFailure || threads > 1;

    Run run(plan, options, *source);
    std::vector<std::unique_ptr<FolderCursor>> cursors;
    for (unsigned i = 0; i < threads; ++i)
        cursors.emplace_back(new FolderCursor(destination, kOpenFolders / threads, plan.fFolders));
    try {
        run.report();
    } catch (...) {
        run.noteFailure(0, withEntry(""));
    }
    if (run.failed()) {
        // The callback refused before anything was written.
    } else if (threads == 1) {
        run.work(*cursors[0], true);
    } else {
        run.largestFirst();
        std::mutex mutex;
        std::condition_variable finished;
        unsigned running = 0;
        std::vector<std::thread> workers;
        // The caller's thread is one of the workers; it tells the progress callback on the way
        // and, once its share is done, every 100 ms until the others are done too.
        try {
            for (unsigned i = 1; i < threads; ++i) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    ++running;
                }
                workers.emplace_back([&, i] {
                    run.work(*cursors[i], false);
                    std::lock_guard<std::mutex> lock(mutex);
                    if (--running == 0)
                        finished.notify_all();
                });
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex);
            --running;                         // the thread that could not be had
            run.noteFailure(0, withEntry("")); // and those there are stop
        }
        run.work(*cursors[0], true);
        {
            std::unique_lock<std::mutex> lock(mutex);
            while (running != 0) {
                finished.wait_for(lock, std::chrono::milliseconds(100));
                if (running == 0)
                    break;
                lock.unlock();
                try {
                    run.report();
                } catch (...) {
                    run.noteFailure(0, withEntry(""));
                }
                lock.lock();
            }
        }
        for (std::thread& worker : workers)
            worker.join();
    }

    std::vector<std::string> files;
    std::vector<zip::KeptAside> replaced;
    for (const std::unique_ptr<FolderCursor>& cursor : cursors) {
        files.insert(files.end(), cursor->madeFiles().begin(), cursor->madeFiles().end());
        replaced.insert(replaced.end(), cursor->replaced().begin(), cursor->replaced().end());
    }
    cursors.clear(); // the folders they hold open are closed before anything is removed

    PkgExtractSummary summary;
    summary.fFiles = files.size() + replaced.size();
    std::vector<std::pair<std::string, std::uint32_t>> changed;
    try {
        if (run.failed())
            run.rethrow();
        if (threads > 1)
            run.report(); // the final counts, which the caller's thread has not seen yet
        // Every file is in place and whole: what they replaced goes, once the folders are known
        // to take their times and modes, and before they get them (removing it would change
        // the times, and the modes may forbid it). Folders get them last: writing into a folder
        // changes its time, and a mode without write permission would stop the writing.
        const std::vector<FolderAttributes> attributes =
            folderAttributes(plan, options, summary.fFolders);
        applyFolderAttributes(destination, attributes, true, changed);
        destination.dropAsides(replaced);
        replaced.clear();
        applyFolderAttributes(destination, attributes, false, changed);
    } catch (...) {
        if (removeAll) {
            destination.restoreModes(changed);
            destination.removeMade(files, plan.fFolders, replaced);
        } else {
            destination.dropAsides(replaced); // the files that replaced them stay
        }
        throw;
    }
    summary.fBytes = plan.fBytes;
    summary.fNotices = run.takeNotices();
    return summary;
}

} // namespace pkg
