// pkglib_bench.cpp: micro-benchmarks of the package library through its public interfaces.
//
// The inputs are those of bench/inputs.sh, found in $BENCH_INPUTS (default: bench-in in the
// working directory); scratch packages go to $BENCH_SCRATCH (default: the inputs folder, so that
// they live on the same file system). A benchmark whose input is missing, or whose operation the
// library refuses, is reported as skipped with the reason.
#include <pkglib/Package.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const std::ios_base::openmode kRead = std::ios_base::in | std::ios_base::binary;
const std::ios_base::openmode kWrite = std::ios_base::out | std::ios_base::binary;
const std::ios_base::openmode kUpdate =
    std::ios_base::in | std::ios_base::out | std::ios_base::binary;

std::string envOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

std::string inputPath(const char* name) {
    return envOr("BENCH_INPUTS", "bench-in") + "/" + name;
}

std::string scratchPath(const char* name) {
    return envOr("BENCH_SCRATCH", envOr("BENCH_INPUTS", "bench-in")) + "/" + name;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// copyFile copies `from` to `to` with a plain buffered copy (untimed set-up).
bool copyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    return in.good() && out.good();
}

// failed reports a package failure as the benchmark's skip reason.
void failed(benchmark::State& state, const pkg::PkgException& e) {
    state.SkipWithError(
        (std::string(e.what()) + " (code " + std::to_string(e.getErrorCode()) + ")").c_str());
}

pkg::PkgPackagePtr openInput(benchmark::State& state, const char* name) {
    const std::string path = inputPath(name);
    if (!exists(path)) {
        state.SkipWithError((path + " missing: run bench/inputs.sh first").c_str());
        return pkg::PkgPackagePtr();
    }
    return pkg::PkgFactory::getInstance()->openPackage(path, kRead, nullptr, nullptr, nullptr);
}

// Opening many.zip and visiting every entry with its size: the cost of the central-directory
// reader, the entry index and the iterator per entry.
void BM_OpenIterateMany(benchmark::State& state) {
    if (!exists(inputPath("many.zip"))) {
        state.SkipWithError("many.zip missing: run bench/inputs.sh first");
        return;
    }
    std::int64_t entries = 0;
    try {
        for (auto _ : state) {
            pkg::PkgPackagePtr package = openInput(state, "many.zip");
            std::int64_t total = 0;
            for (pkg::PkgEntryIterator it(*package, pkg::SPRefType<pkg::PkgDirectory>());
                 it.isValid(); ++it) {
                pkg::SPRefType<pkg::PkgEntry> entry = *it;
                if (entry->getEntryType() == pkg::PkgEntry_File)
                    total += entry->toFile()->getSize64();
                ++entries;
            }
            benchmark::DoNotOptimize(total);
            package->close();
        }
    } catch (const pkg::PkgException& e) {
        failed(state, e);
    }
    state.SetItemsProcessed(entries);
}
BENCHMARK(BM_OpenIterateMany)->Unit(benchmark::kMillisecond);

// Looking up 1,000 entries of many.zip by name on an open package (the first lookup of each name).
void BM_LookupByNameMany(benchmark::State& state) {
    try {
        std::vector<std::string> names;
        for (int d = 0; d < 1000; ++d) {
            char name[64];
            std::snprintf(name, sizeof name, "tree/%03d/entry-%03d-%02d.txt", d, d, d % 100);
            names.push_back(name);
        }
        for (auto _ : state) {
            state.PauseTiming();
            pkg::PkgPackagePtr package = openInput(state, "many.zip");
            state.ResumeTiming();
            if (!package)
                return;
            for (const std::string& name : names)
                benchmark::DoNotOptimize(package->getFile(name, true)->getSize64());
            state.PauseTiming();
            package->close();
            state.ResumeTiming();
        }
        state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(names.size()));
    } catch (const pkg::PkgException& e) {
        failed(state, e);
    }
}
BENCHMARK(BM_LookupByNameMany)->Unit(benchmark::kMillisecond);

// readEntry reads one entry through its stream, in bulk (chunk > 1) or byte by byte (chunk 1),
// at most `limit` bytes; returns the bytes read.
std::int64_t readEntry(pkg::PkgPackage& package, const std::string& name, std::size_t chunk,
                       std::int64_t limit) {
    pkg::PkgStreamPtr stream = package.getFile(name, true)->open(kRead, false);
    std::int64_t total = 0;
    if (chunk == 1) {
        std::uint32_t sum = 0;
        int c;
        while (total < limit && (c = stream->get()) != EOF) {
            sum += static_cast<unsigned char>(c);
            ++total;
        }
        benchmark::DoNotOptimize(sum);
    } else {
        std::vector<char> buffer(chunk);
        while (total < limit) {
            stream->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            const std::streamsize got = stream->gcount();
            if (got <= 0)
                break;
            benchmark::DoNotOptimize(buffer.data());
            total += got;
        }
    }
    stream->close();
    return total;
}

// Reading entries: arguments are the input, the entry, the chunk size (1: byte by byte) and a
// cap on the bytes read per iteration.
void readBenchmark(benchmark::State& state, const char* input, const char* entry, std::size_t chunk,
                   std::int64_t limit) {
    try {
        pkg::PkgPackagePtr package = openInput(state, input);
        if (!package)
            return;
        std::int64_t bytes = 0;
        for (auto _ : state)
            bytes += readEntry(*package, entry, chunk, limit);
        state.SetBytesProcessed(bytes);
        package->close();
    } catch (const pkg::PkgException& e) {
        failed(state, e);
    }
}

const std::int64_t kAll = INT64_MAX;
void BM_ReadStoredBulk(benchmark::State& s) {
    readBenchmark(s, "stored.zip", "stored/part01.bin", 1 << 20, kAll);
}
void BM_ReadDeflatedBulk(benchmark::State& s) {
    readBenchmark(s, "mixed.zip", "large/log.txt", 1 << 20, kAll);
}
void BM_ReadStoredByteByByte(benchmark::State& s) {
    readBenchmark(s, "stored.zip", "stored/part01.bin", 1, 4 << 20);
}
void BM_ReadDeflatedByteByByte(benchmark::State& s) {
    readBenchmark(s, "mixed.zip", "large/log.txt", 1, 4 << 20);
}
BENCHMARK(BM_ReadStoredBulk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadDeflatedBulk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadStoredByteByByte)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadDeflatedByteByByte)->Unit(benchmark::kMillisecond);

// payload returns `size` bytes of text-like content made from a fixed seed: words of 2 to 9
// letters from a vocabulary of 4,096, so that deflate finds matches as it does in prose
// (a handful of words repeated would make it search long hash chains and measure only that).
std::vector<char> payload(std::size_t size) {
    std::uint32_t x = 2463534242u;
    auto next = [&x]() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    std::vector<std::string> words(4096);
    for (std::string& word : words) {
        const std::size_t length = 2 + next() % 8;
        for (std::size_t i = 0; i < length; ++i)
            word += static_cast<char>('a' + next() % 26);
    }
    std::vector<char> data;
    data.reserve(size + 16);
    while (data.size() < size) {
        const std::uint32_t r = next();
        const std::string& word = words[(r % 4096) & (r >> 12) % 4096];
        data.insert(data.end(), word.begin(), word.end());
        data.push_back((r >> 24) % 12 == 0 ? '\n' : ' ');
    }
    data.resize(size);
    return data;
}

// Writing a new package of `count` entries of `size` bytes each, stored or deflated.
void writeBenchmark(benchmark::State& state, pkg::CompressionMethod method) {
    const int count = static_cast<int>(state.range(0));
    const std::size_t size = static_cast<std::size_t>(state.range(1));
    const std::vector<char> data = payload(size);
    const std::string path = scratchPath("bench-write.zip");
    try {
        for (auto _ : state) {
            pkg::PkgPackagePtr package = pkg::PkgFactory::getInstance()->createConformingPackage(
                path, "application/octet-stream", true, nullptr, nullptr, nullptr);
            package->setDefaultCompressionMethod(method);
            for (int i = 0; i < count; ++i) {
                pkg::SPRefType<pkg::PkgFile> file =
                    package->getFile("data/entry" + std::to_string(i), false);
                file->setCompressionMethod(method);
                pkg::PkgStreamPtr stream = file->open(kWrite, false);
                stream->write(data.data(), static_cast<std::streamsize>(data.size()));
                stream->close();
            }
            package->endUpdate();
            package->close();
        }
        state.SetBytesProcessed(state.iterations() * count * static_cast<std::int64_t>(size));
    } catch (const pkg::PkgException& e) {
        failed(state, e);
    }
    std::remove(path.c_str());
}
void BM_WriteStored(benchmark::State& s) {
    writeBenchmark(s, pkg::stored);
}
void BM_WriteDeflated(benchmark::State& s) {
    writeBenchmark(s, pkg::deflated);
}
BENCHMARK(BM_WriteStored)
    ->Args({1, 64 << 20})
    ->Args({2000, 16 << 10})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteDeflated)
    ->Args({1, 64 << 20})
    ->Args({2000, 16 << 10})
    ->Unit(benchmark::kMillisecond);

// An update that appends one 64 KB entry to a copy of mixed.zip (about 130 MB, 2,600 entries):
// the cost should be that of the new entry and a new central directory, not of the package.
void BM_UpdateAppendOne(benchmark::State& state) {
    const std::string source = inputPath("mixed.zip");
    const std::string path = scratchPath("bench-update.zip");
    if (!exists(source) || !copyFile(source, path)) {
        state.SkipWithError("mixed.zip missing: run bench/inputs.sh first");
        return;
    }
    const std::vector<char> data = payload(64 << 10);
    int n = 0;
    try {
        for (auto _ : state) {
            pkg::PkgPackagePtr package = pkg::PkgFactory::getInstance()->openPackage(
                path, kUpdate, nullptr, nullptr, nullptr);
            package->beginUpdate();
            pkg::SPRefType<pkg::PkgFile> file =
                package->getFile("appended/entry" + std::to_string(n++), false);
            pkg::PkgStreamPtr stream = file->open(kWrite, false);
            stream->write(data.data(), static_cast<std::streamsize>(data.size()));
            stream->close();
            package->endUpdate();
            package->close();
        }
    } catch (const pkg::PkgException& e) {
        failed(state, e);
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_UpdateAppendOne)->Unit(benchmark::kMillisecond);

// saveAs of an unchanged mixed.zip: every entry is copied raw into the new file.
void BM_SaveAsUnchanged(benchmark::State& state) {
    const std::string path = scratchPath("bench-saveas.zip");
    try {
        for (auto _ : state) {
            pkg::PkgPackagePtr package = openInput(state, "mixed.zip");
            if (!package)
                return;
            package->saveAs(path, kWrite);
            package->close();
        }
        struct stat st;
        if (::stat(path.c_str(), &st) == 0)
            state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(st.st_size));
    } catch (const pkg::PkgException& e) {
        failed(state, e);
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_SaveAsUnchanged)->Unit(benchmark::kMillisecond);

// removeTree removes a scratch folder (untimed).
void removeTree(const std::string& path) {
    const std::string command = "rm -rf '" + path + "'";
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "pkglib_bench: cannot remove %s\n", path.c_str());
}

// BM_Extract(input, threads): the extraction engine writing a whole input into a fresh folder
// on the inputs' file system, with pkgtool's options (temporary names, times, modes).
void extractInput(benchmark::State& state, const char* name) {
    const std::string out = scratchPath("bench-extract-out");
    const unsigned threads = static_cast<unsigned>(state.range(0));
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        removeTree(out);
        ::mkdir(out.c_str(), 0755);
        state.ResumeTiming();
        try {
            pkg::PkgPackagePtr package = openInput(state, name);
            if (!package)
                return;
            pkg::PkgExtractOptions options;
            options.fThreads = threads;
            options.fTemporaryNames = true;
            options.fRestoreTimes = true;
            options.fRestoreModes = true;
            bytes += pkg::extractPackage(*package, out, options).fBytes;
            package->close();
        } catch (const pkg::PkgException& e) {
            failed(state, e);
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    removeTree(out);
}
void BM_ExtractMixed(benchmark::State& s) {
    extractInput(s, "mixed.zip");
}
void BM_ExtractMany(benchmark::State& s) {
    extractInput(s, "many.zip");
}
void BM_ExtractOneBig(benchmark::State& s) {
    extractInput(s, "one-big.zip");
}
void BM_ExtractStored(benchmark::State& s) {
    extractInput(s, "stored.zip");
}
BENCHMARK(BM_ExtractMixed)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExtractMany)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExtractOneBig)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExtractStored)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
