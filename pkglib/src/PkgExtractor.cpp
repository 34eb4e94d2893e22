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
#include <pkglib/UndecodableReason.h>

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
bool pathFor(std::string_view name, PkgNameRule rule, std::string& path) {
    path.clear();
    if (rule == PkgName_Refuse && (name.empty() || name[0] == '/'))
        return false;
    std::size_t p = 0;
    while (p < name.size()) {
        std::size_t end = name.find('/', p);
        const std::string_view segment =
            name.substr(p, end == std::string_view::npos ? std::string_view::npos : end - p);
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
        if (end == std::string_view::npos)
            break;
        p = end + 1;
    }
    return true;
}

// sameFolder is true when the names a and b lie in the same folder.
bool sameFolder(std::string_view a, std::string_view b) {
    const std::string_view::size_type slashA = a.rfind('/');
    const std::string_view::size_type slashB = b.rfind('/');
    if (slashA != slashB)
        return false;
    return slashA == std::string_view::npos || a.substr(0, slashA) == b.substr(0, slashB);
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

// PlannedEntry is what the plan keeps of one entry it visits, 16 bytes: the rest (name, path,
// sizes) is read again from the central directory when the entry's turn comes.
struct PlannedEntry {
    std::uint32_t fRecord; // its index in the record view
    std::uint16_t fMode;   // permission bits to give the file or folder; 0: the default
    bool fFolder;          // a folder record (name ending in "/")
    bool fWrite;           // false: the record is only checked (a skipped name)
    // fDataLimit is where the next record's local header begins (or the end of the file): the
    // entry's data must end there, so that no two entries share bytes.
    std::uint64_t fDataLimit;
};

// Plan is what an extraction writes, taken from the central directory before anything is. Its
// memory grows by a few bytes per entry beside the central directory the package holds: the
// entries refer to their records and names and paths are computed again when needed.
struct Plan {
    Plan(const Package& package, PkgNameRule rule, bool verifyOnly)
        : fRecords(package), fNameRule(rule), fVerifyOnly(verifyOnly) {}

    // nameOf returns the name of entry `index`.
    std::string_view nameOf(std::size_t index) const {
        return fRecords[fEntries[index].fRecord].entryName();
    }
    // pathOf sets `path` to the path entry `index` is written to (empty when it is not).
    void pathOf(std::size_t index, std::string& path) const {
        path.clear();
        if (fEntries[index].fWrite && !fVerifyOnly)
            pathFor(nameOf(index), fNameRule, path);
    }
    // jobFor fills `job` with entry `index`, for reading and writing it.
    void jobFor(std::size_t index, ExtractJob& job) const;

    PkgRecordView fRecords; // the records as read at opening, without an object for each
    PkgNameRule fNameRule;
    bool fVerifyOnly;
    std::vector<PlannedEntry> fEntries; // in central-directory order
    std::uint64_t fBytes = 0;
    std::uint64_t fFiles = 0;
    // fFolders holds every folder the written paths name or imply, each once; the cursors mark
    // there the folders they make.
    FolderTree fFolders;
    // fFaults are the entries a verify-only plan finds it cannot decode, each with the index of
    // its entry.
    std::vector<std::pair<std::size_t, PkgExtractException>> fFaults;
    // fNotices are the entries the plan skips or changes, each with the index of its entry (of
    // the next entry for a record that gets none).
    std::vector<std::pair<std::size_t, PkgExtractNotice>> fNotices;
};

// note adds a notice about the entry `name` to `notices`, at entry `index`.
void note(std::vector<std::pair<std::size_t, PkgExtractNotice>>& notices, std::size_t index,
          PkgExtractNoticeKind kind, std::string_view name, const std::string& text) {
    PkgExtractNotice notice;
    notice.fKind = kind;
    notice.fEntry = std::string(name);
    notice.fText = text;
    notices.emplace_back(index, std::move(notice));
}

void Plan::jobFor(std::size_t index, ExtractJob& job) const {
    const PlannedEntry& entry = fEntries[index];
    const PkgRecord r = fRecords[entry.fRecord];
    job.fName.assign(r.entryName());
    pathOf(index, job.fPath);
    job.fFolder = entry.fFolder;
    job.fWrite = entry.fWrite;
    job.fMethod = r.method;
    job.fFlags = r.flags;
    job.fNameLen = static_cast<std::uint16_t>(r.name.size());
    job.fDosDate = r.dosDate;
    job.fDosTime = r.dosTime;
    job.fHasExactTime = r.hasExactTime;
    job.fExactTime = r.exactTime;
    job.fExactNanos = r.exactTimeNanos;
    job.fCRC32 = r.crc32;
    job.fMode = entry.fMode;
    job.fHeaderOffset = r.localHeaderOffset;
    job.fCompressedSize = r.compressedSize;
    job.fSize = r.size;
    job.fDataLimit = entry.fDataLimit;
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
    const bool verifyOnly = options.fVerifyOnly;
    Plan plan(package, options.fNameRule, verifyOnly);
    const PkgRecordView& records = plan.fRecords;
    if (records.size() > UINT32_MAX)
        fail(PkgExtract_Limit, "", "too many records");
    const std::vector<bool> chosen = selected(records, options);
    const PkgExtractLimits& limits = options.fLimits;
    const std::size_t count =
        static_cast<std::size_t>(std::count(chosen.begin(), chosen.end(), true));
    plan.fEntries.reserve(count);
    std::string path, other; // the path of the entry planned and of one it is compared with
    {
        zip::FirstOfKey names(count);
        zip::FirstOfKey paths(verifyOnly ? 0 : count);
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (!chosen[i])
                continue;
            const PkgRecord r = records[i];
            const std::string_view name = r.entryName();
            const std::uint32_t index = static_cast<std::uint32_t>(plan.fEntries.size());
            // Of several records of one name the first is the entry; the rest are that entry
            // again.
            if (!names.isFirst(name, index,
                               [&](std::uint32_t o) { return plan.nameOf(o) == name; })) {
                note(plan.fNotices, index, PkgNotice_Skipped, name,
                     "an earlier entry has the same name");
                continue;
            }
            PlannedEntry entry{static_cast<std::uint32_t>(i), 0, false, true, 0};
            entry.fFolder = !name.empty() && name.back() == '/';
            if (entry.fFolder && options.fFilesOnly)
                fail(PkgExtract_Package, std::string(name), pkgErrorMessage(PkgErr_BadArgument),
                     PkgErr_BadArgument);
            // Checking writes no path: every entry of its own name is checked, wherever it
            // points.
            const bool skipped =
                !verifyOnly && std::find(options.fSkipNames.begin(), options.fSkipNames.end(),
                                         name) != options.fSkipNames.end();
            path.clear();
            if (verifyOnly) {
                // No path is made.
            } else if (!skipped && !pathFor(name, options.fNameRule, path)) {
                if (options.fNameRule == PkgName_Refuse)
                    fail(PkgExtract_UnsafeName, std::string(name), "the name leaves the folder");
                entry.fWrite = false;
                note(plan.fNotices, index, PkgNotice_Skipped, name, "the name leaves the folder");
            }
            // A record whose name keeps no segment ("./", "//") would be the folder itself,
            // which is the caller's: not written. Of records naming one path the first is
            // written.
            entry.fWrite = entry.fWrite && !skipped;
            if (!verifyOnly && entry.fWrite) {
                const char* why = nullptr;
                if (path.empty())
                    why = "the name is that of the folder extracted into";
                else if (!paths.isFirst(path, index, [&](std::uint32_t o) {
                             plan.pathOf(o, other);
                             return other == path;
                         }))
                    why = "an earlier entry has the same path";
                if (why != nullptr) {
                    note(plan.fNotices, index, PkgNotice_Skipped, name, why);
                    entry.fWrite = false;
                }
            }
            // Paths the system cannot name as a whole are refused, as opening them by path
            // would be: whatever removes the folder later must be able to reach all of it.
            if (!verifyOnly && entry.fWrite && folder.size() + 1 + path.size() >= PATH_MAX)
                fail(PkgExtract_System, std::string(name), std::strerror(ENAMETOOLONG));
            // Data the library cannot decode is refused, as the entry streams refuse it, not
            // inflated as if it were deflated; a check names it and goes on.
            if (verifyOnly && !entry.fFolder) {
                const std::string reason = undecodableReason(r);
                if (!reason.empty()) {
                    plan.fFaults.emplace_back(
                        index, PkgExtractException(PkgExtract_Package, PkgErr_UnsupportedOperation,
                                                   std::string(name), reason));
                    entry.fWrite = false;
                    ++plan.fFiles; // counted as a file, but not checked
                }
            }
            if (entry.fWrite && !entry.fFolder && !r.canDecode()) {
                if (r.encrypted())
                    fail(PkgExtract_Package, std::string(name), "the entry is encrypted",
                         PkgErr_UnsupportedOperation);
                fail(PkgExtract_Package, std::string(name),
                     "the entry is compressed with method " + std::to_string(r.method) +
                         ", which cannot be decoded",
                     PkgErr_UnsupportedOperation);
            }
            // A link is written as a file that holds its target: one cannot be made below the
            // folder without letting a later entry be written through it.
            if (!verifyOnly && entry.fWrite && !entry.fFolder && r.hostSystem == kUnixHost &&
                ((r.externalAttributes >> 16) & S_IFMT) == S_IFLNK)
                note(plan.fNotices, index, PkgNotice_Changed, name,
                     "a symbolic link, written as a file that holds its target");
            if (options.fRestoreModes && r.hostSystem == kUnixHost) {
                const std::uint32_t unixMode = r.externalAttributes >> 16;
                const std::uint32_t type = unixMode & S_IFMT;
                // A link's text is written as a file's content, with the default mode.
                if (type == 0 || type == (entry.fFolder ? S_IFDIR : S_IFREG))
                    entry.fMode = static_cast<std::uint16_t>(unixMode & 0777);
            }
            if (entry.fWrite && !entry.fFolder) {
                ++plan.fFiles;
                if (r.size > UINT64_MAX - plan.fBytes)
                    plan.fBytes = UINT64_MAX;
                else
                    plan.fBytes += r.size;
                if (limits.fMaxEntryRatio != 0 && r.size > limits.fRatioFloor &&
                    r.size / limits.fMaxEntryRatio >= r.compressedSize + 1)
                    fail(PkgExtract_Limit, std::string(name),
                         "the entry expands more than " + std::to_string(limits.fMaxEntryRatio) +
                             "-fold");
            }
            plan.fEntries.push_back(entry);
        }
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
    for (std::size_t i = 0; i < plan.fEntries.size() && !verifyOnly; ++i) {
        const PlannedEntry& entry = plan.fEntries[i];
        if (!entry.fWrite) // a check makes no folder
            continue;
        plan.pathOf(i, path);
        std::string_view folderPath(path);
        if (!entry.fFolder) {
            const std::string::size_type slash = path.rfind('/');
            folderPath = folderPath.substr(0, slash == std::string::npos ? 0 : slash);
        }
        plan.fFolders.add(folderPath);
        if (plan.fFolders.size() > limits.fMaxEntries - plan.fFiles)
            failEntries(limits.fMaxEntries);
    }

    // Each file's data must end before the next local header in the file: two records that
    // share data (the "overlapping files" bomb) are refused.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> byOffset; // header offset, entry
    byOffset.reserve(plan.fFiles);
    for (std::size_t i = 0; i < plan.fEntries.size(); ++i) {
        const PlannedEntry& entry = plan.fEntries[i];
        if (entry.fWrite && !entry.fFolder)
            byOffset.emplace_back(records[entry.fRecord].localHeaderOffset,
                                  static_cast<std::uint32_t>(i));
    }
    std::sort(byOffset.begin(), byOffset.end());
    for (std::size_t i = 0; i < byOffset.size(); ++i)
        plan.fEntries[byOffset[i].second].fDataLimit =
            i + 1 < byOffset.size() ? byOffset[i + 1].first : fileSize;
    return plan;
}

// Run is one extraction in progress: the plan, the shared counters and the first failure.
class Run {
public:
    Run(const Plan& plan, const PkgExtractOptions& options, PackageSource& source)
        : fPlan(plan), fOptions(options), fSource(source) {
        const std::size_t entries = plan.fEntries.size();
        std::string_view last; // the name of the chunk's last entry
        for (std::size_t start = 0; start < entries;) {
            Chunk chunk{start, start, 0};
            while (chunk.fEnd < entries) {
                const PkgRecord next = plan.fRecords[plan.fEntries[chunk.fEnd].fRecord];
                const std::string_view name = next.entryName();
                const std::size_t count = chunk.fEnd - chunk.fStart;
                if (count > 0 &&
                    (count >= kChunkEntries || chunk.fBytes + next.size > kChunkBytes ||
                     (count >= kChunkFolderEntries && !sameFolder(last, name))))
                    break;
                chunk.fBytes += next.size;
                last = name;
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

    // work runs one thread's share, writing through `cursor` (null: checking only); `reporting`
    // is true on the caller's thread, which tells the progress callback after each entry and
    // during large ones.
    void work(FolderCursor* cursor, bool reporting);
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
        p.fEntriesTotal = fPlan.fEntries.size();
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
    // note adds a notice about entry `index`, from any thread.
    void note(std::size_t index, PkgExtractNoticeKind kind, const std::string& text,
              PkgLib_Package_Error code = PkgErr_Unknown) {
        std::lock_guard<std::mutex> lock(fMutex);
        pkg::note(fNotices, index, kind, fPlan.nameOf(index), text);
        fNotices.back().second.fCode = code;
    }
    // takeNotices returns the plan's notices and the run's, in central-directory order.
    std::vector<PkgExtractNotice> takeNotices() {
        std::vector<std::pair<std::size_t, PkgExtractNotice>> all = fPlan.fNotices;
        all.insert(all.end(), fNotices.begin(), fNotices.end());
        std::stable_sort(all.begin(), all.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<PkgExtractNotice> notices;
        notices.reserve(all.size());
        for (auto& notice : all)
            notices.push_back(std::move(notice.second));
        return notices;
    }
    // takeFaults returns the faults of a verify-only run, the plan's and the threads', in
    // central-directory order.
    std::vector<PkgExtractException> takeFaults() {
        std::vector<std::pair<std::size_t, PkgExtractException>> all = fPlan.fFaults;
        all.insert(all.end(), fFaults.begin(), fFaults.end());
        std::stable_sort(all.begin(), all.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<PkgExtractException> faults;
        faults.reserve(all.size());
        for (const auto& fault : all)
            faults.push_back(fault.second);
        return faults;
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

    void extract(std::size_t index, const ExtractJob& job, EntryDecoder& decoder,
                 FolderCursor& cursor, bool reporting);
    // verify decodes and checks entry `index` (`job`) without writing it; what is wrong with the
    // entry goes to fFaults, what concerns the whole run is thrown.
    void verify(std::size_t index, const ExtractJob& job, EntryDecoder& decoder, bool reporting);
    // keepDamaged notes the current exception, failing entry `index`, as damaged data and
    // returns true when fKeepGoing lets the run go on past it.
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
    std::vector<std::pair<std::size_t, PkgExtractException>> fFaults; // under fMutex
    std::vector<std::pair<std::size_t, PkgExtractNotice>> fNotices;   // under fMutex
};

// failCRC fails for the content of `job`, whose CRC-32 is `crc`. A check says it in the words
// of the entry streams, which readers of the package meet too.
[[noreturn]] void failCRC(const ExtractJob& job, std::uint32_t crc, bool check) {
    char text[96];
    if (check)
        std::snprintf(text, sizeof text,
                      "CRC-32 is %08x, the record says %08x: the entry is damaged",
                      static_cast<unsigned>(crc), static_cast<unsigned>(job.fCRC32));
    else
        std::snprintf(text, sizeof text,
                      "the content does not match its CRC-32 (%08x recorded, %08x read)",
                      static_cast<unsigned>(job.fCRC32), static_cast<unsigned>(crc));
    fail(PkgExtract_CRCMismatch, job.fName, text);
}

// withEntry returns the failure of the current exception, named after `entry`.
std::exception_ptr withEntry(const std::string& entry) {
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

void Run::work(FolderCursor* cursor, bool reporting) {
    std::size_t index = 0;
    try {
        EntryDecoder decoder(fSource, fOptions.fCancel);
        ExtractJob job; // this thread's, filled for each entry in turn
        for (;;) {
            const std::size_t chunk = fNextChunk.fetch_add(1);
            if (chunk >= fChunks.size())
                return;
            for (index = fChunks[chunk].fStart; index < fChunks[chunk].fEnd; ++index) {
                if (fStop.load(std::memory_order_relaxed))
                    return;
                fPlan.jobFor(index, job);
                if (cursor == nullptr) {
                    verify(index, job, decoder, reporting);
                } else {
                    try {
                        extract(index, job, decoder, *cursor, reporting);
                    } catch (...) {
                        if (!keepDamaged(index))
                            throw;
                    }
                }
                fEntriesDone.fetch_add(1);
                if (reporting)
                    report();
            }
        }
    } catch (...) {
        noteFailure(index,
                    withEntry(index < fPlan.fEntries.size() ? std::string(fPlan.nameOf(index))
                                                            : std::string()));
    }
}

bool Run::keepDamaged(std::size_t index) {
    if (!fOptions.fKeepGoing)
        return false;
    try {
        std::rethrow_exception(withEntry(std::string(fPlan.nameOf(index))));
    } catch (const PkgExtractException& e) {
        if (!e.isDamagedData())
            return false;
        note(index, PkgNotice_Damaged, e.what(),
             e.getProblem() == PkgExtract_Package ? e.getErrorCode() : PkgErr_Unknown);
    }
    return true;
}

void Run::verify(std::size_t index, const ExtractJob& job, EntryDecoder& decoder, bool reporting) {
    try {
        const std::uint64_t start = decoder.locate(job);
        if (!job.fWrite || job.fFolder)
            return;
        if (decoder.dataEnd(job, start) > job.fDataLimit)
            fail(PkgExtract_Overlap, job.fName, "the entry's data overlaps another entry's",
                 PkgErr_NotValidPackage);
        Counter counter(*this, reporting);
        const std::uint32_t crc = decoder.copy(job, start, -1, counter);
        if (crc != job.fCRC32)
            failCRC(job, crc, true);
    } catch (...) {
        const std::exception_ptr failure = withEntry(job.fName);
        try {
            std::rethrow_exception(failure);
        } catch (const PkgExtractException& e) {
            const PkgExtractProblem problem = e.getProblem();
            if (problem != PkgExtract_Package && problem != PkgExtract_CRCMismatch &&
                problem != PkgExtract_Overlap)
                throw; // the disk, a limit, a cancel: the run ends
            std::lock_guard<std::mutex> lock(fMutex);
            fFaults.emplace_back(index, e);
        }
    }
}

void Run::extract(std::size_t index, const ExtractJob& job, EntryDecoder& decoder,
                  FolderCursor& cursor, bool reporting) {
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
    zip::HiddenName temporary;
    // What stood at the file's name waits under `aside` until the run ends, so that a failed run
    // can put it back.
    zip::HiddenName aside;
    const std::uint32_t mode = job.fMode != 0 ? job.fMode : 0666;
    int out = cursor.createFile(dirFd, leaf, mode, temporaryName ? &temporary : nullptr, aside);
    const char* written = temporaryName ? temporary.fName.c_str() : leaf;
    try {
        Counter counter(*this, reporting);
        const std::uint32_t crc = decoder.copy(job, start, out, counter);
        if (crc != job.fCRC32)
            failCRC(job, crc, false);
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
            if (!cursor.placeNewFile(dirFd, temporary.fName, leaf)) {
                ::unlinkat(dirFd, temporary.fName.c_str(), 0);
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
        if (aside.empty() || ::renameat(dirFd, aside.fName.c_str(), dirFd, leaf) != 0)
            ::unlinkat(dirFd, written, 0);
        throw;
    }
    if (aside.empty())
        cursor.noteFile(index);
    else
        cursor.noteReplaced(index, aside);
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
    std::size_t fEntry;
    std::string fPath;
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
    for (std::size_t i = 0; i < plan.fEntries.size(); ++i) {
        const PlannedEntry& entry = plan.fEntries[i];
        if (!entry.fWrite || !entry.fFolder)
            continue;
        ++records;
        const std::uint32_t mode = entry.fMode != 0 ? (entry.fMode & ~mask) : 0;
        std::time_t when = static_cast<std::time_t>(-1);
        if (options.fRestoreTimes) {
            const PkgRecord r = plan.fRecords[entry.fRecord];
            when = r.hasExactTime ? static_cast<std::time_t>(r.exactTime)
                                  : times.timeOf(r.dosDate, r.dosTime);
        }
        if (when != static_cast<std::time_t>(-1) || mode != 0) {
            folders.push_back(FolderAttributes{i, std::string(), when, mode});
            plan.pathOf(i, folders.back().fPath);
        }
    }
    // A folder's path is longer than those of the folders it lies in.
    std::stable_sort(folders.begin(), folders.end(),
                     [](const FolderAttributes& a, const FolderAttributes& b) {
                         return a.fPath.size() > b.fPath.size();
                     });
    return folders;
}

// applyFolderAttributes gives the folders their times and modes; `changed` gets each folder and
// the mode it had, for a failed run to give back. With `checkOnly` it changes nothing and fails
// as the change would where the caller may not make it.
void applyFolderAttributes(const Plan& plan, const ExtractFolder& destination,
                           const std::vector<FolderAttributes>& folders, bool checkOnly,
                           std::vector<std::pair<std::string, std::uint32_t>>& changed) {
    for (const FolderAttributes& folder : folders) {
        try {
            if (checkOnly) {
                destination.checkChangeable(folder.fPath);
                continue;
            }
            const std::uint32_t before =
                destination.setFolderAttributes(folder.fPath, folder.fWhen, folder.fMode);
            if (folder.fMode != 0)
                changed.emplace_back(folder.fPath, before);
        } catch (...) {
            std::rethrow_exception(withEntry(std::string(plan.nameOf(folder.fEntry))));
        }
    }
}

// runThreads runs `run` on `threads` threads, the caller's one of them, each writing through its
// cursor of `cursors` (none: checking only).
void runThreads(Run& run, const std::vector<std::unique_ptr<FolderCursor>>& cursors,
                unsigned threads) {
    auto cursorOf = [&cursors](unsigned i) { return cursors.empty() ? nullptr : cursors[i].get(); };
    try {
        run.report();
    } catch (...) {
        run.noteFailure(0, withEntry(""));
    }
    if (run.failed()) {
        // The callback refused before anything was written.
    } else if (threads == 1) {
        run.work(cursorOf(0), true);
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
                    run.work(cursorOf(i), false);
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
        run.work(cursorOf(0), true);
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
}

// threadsFor returns the threads a plan runs on: those asked for, at most kMaxThreads and no
// more than it has files.
unsigned threadsFor(const Plan& plan, const PkgExtractOptions& options) {
    unsigned threads = std::max(1u, std::min(options.fThreads, kMaxThreads));
    if (threads > plan.fFiles)
        threads = plan.fFiles > 1 ? static_cast<unsigned>(plan.fFiles) : 1;
    return threads;
}

// verifyPlan reads and checks every file of the plan, writing nothing.
PkgExtractSummary verifyPlan(const Plan& plan, const PkgExtractOptions& options,
                             PackageSource& source) {
    Run run(plan, options, source);
    runThreads(run, {}, threadsFor(plan, options));
    if (run.failed())
        run.rethrow();
    run.report(); // the final counts, which the caller's thread may not have seen
    PkgExtractSummary summary;
    summary.fFiles = plan.fFiles;
    summary.fBytes = plan.fBytes;
    summary.fFaults = run.takeFaults();
    return summary;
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
    if (options.fVerifyOnly)
        return verifyPlan(plan, options, *source);
    ExtractFolder destination(folder);
    zip::checkRoom(
        destination.descriptor(), folder, plan.fEntries.size(),
        [&plan](std::size_t i, std::uint64_t& size) {
            const PlannedEntry& entry = plan.fEntries[i];
            if (!entry.fWrite || entry.fFolder)
                return false;
            size = plan.fRecords[entry.fRecord].size;
            return true;
        },
        plan.fFolders.size());

    const unsigned threads = threadsFor(plan, options);
    const bool removeAll = options.fRemoveAllOnFailure || threads > 1;

    Run run(plan, options, *source);
    std::vector<std::unique_ptr<FolderCursor>> cursors;
    for (unsigned i = 0; i < threads; ++i)
        cursors.emplace_back(new FolderCursor(destination, kOpenFolders / threads, plan.fFolders));
    runThreads(run, cursors, threads);

    std::vector<std::uint32_t> files; // the entries whose files the run made
    std::vector<zip::KeptAside> replaced;
    for (const std::unique_ptr<FolderCursor>& cursor : cursors) {
        files.insert(files.end(), cursor->madeFiles().begin(), cursor->madeFiles().end());
        replaced.insert(replaced.end(), cursor->replaced().begin(), cursor->replaced().end());
    }
    cursors.clear(); // the folders they hold open are closed before anything is removed

    PkgExtractSummary summary;
    summary.fFiles = files.size() + replaced.size();
    std::vector<std::pair<std::string, std::uint32_t>> changed;
    std::string path;
    const zip::EntryPath pathOf = [&](std::uint32_t entry) -> const std::string& {
        plan.pathOf(entry, path);
        return path;
    };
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
        applyFolderAttributes(plan, destination, attributes, true, changed);
        destination.dropAsides(replaced, pathOf);
        replaced.clear();
        applyFolderAttributes(plan, destination, attributes, false, changed);
    } catch (...) {
        if (removeAll) {
            destination.restoreModes(changed);
            destination.removeMade(files, replaced, plan.fFolders, pathOf);
        } else {
            destination.dropAsides(replaced, pathOf); // the files that replaced them stay
        }
        throw;
    }
    summary.fBytes = plan.fBytes;
    summary.fNotices = run.takeNotices();
    return summary;
}

} // namespace pkg
