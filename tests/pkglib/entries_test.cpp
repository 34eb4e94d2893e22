// Tests of the entry model: lookups and canonical names, the index, implicit directories in
// iteration, removal, sizes and CRCs, and reference resolution.
#include "package_test_support.h"

#include "ZipPackage.h"
#include "ZipPkgFile.h"
#include "ZpCentralDir.h"
#include "ZpCentralDirEntry.h"

#include <algorithm>

namespace {

using namespace pkgtest;

// Lookups through the package return reference-counted handles. Tests compare the raw pointers
// behind two handles to show that both name one object. ZipFile and ZipPackage are the concrete
// classes, reached by dynamic_cast where a test needs the record, the reference count or the
// index.
typedef pkg::SPRefType<pkg::PkgDirectory> DirHandle;
typedef pkg::SPRefType<pkg::PkgFile> FileHandle;
typedef pkg::zip::ZipPkgFile<pkg::PkgAppContext> ZipFile;
typedef pkg::zip::ZipPackage<pkg::PkgAppContext> ZipPackage;

// GoogleTest builds a new fixture object for each test, so the sandbox, the counter and the
// packages are not shared between tests. Tests that remove or save with the file open for input
// and output skip open and call the factory.
class EntriesTest : public ::testing::Test {
protected:
    // open makes an archive with Python's zipfile from `body` and opens it for reading.
    pkg::PkgPackagePtr open(const std::string& body) {
        // The counter names the archives t0.zip, t1.zip and so on, so a second open in one test
        // cannot overwrite the file behind the first package.
        return openRead(pyZip(fBox, "t" + std::to_string(fCount++) + ".zip", body));
    }

    Sandbox fBox;
    int fCount = 0;
};

// The file a/b.txt stands before the record of its folder, and two names differ only in case. The
// record for a/ lets entryExists find that folder with no earlier lookup.
const char kTree[] = "z.writestr('a/b.txt', 'bee')\n"
                     "z.writestr('a/', '')\n"
                     "z.writestr('top.xml', '<x/>')\n"
                     "z.writestr('Top.xml', '<X/>')";

TEST_F(EntriesTest, EquivalentPathsGiveTheSameObject) {
    pkg::PkgPackagePtr package = open(kTree);
    // The last argument says whether the entry must exist: with true a missing name fails with
    // PkgErr_EntryNotFound, with false it yields a new object. Both paths here reduce to a/b.txt,
    // because the leading slash, the doubled slash and the dot segment drop out.
    FileHandle a = package->getFile("/a//./b.txt", false);
    FileHandle b = package->getFile("a/b.txt", false);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ("a/b.txt", a->getName());
    // The segment x is cancelled by the .. after it as text alone; the archive has no x.
    EXPECT_EQ("bee", content(package, "x/../a/b.txt"));

    DirHandle d1 = package->getDirectory("a", false);
    DirHandle d2 = package->getDirectory("a/", false);
    EXPECT_EQ(d1.get(), d2.get());
    EXPECT_EQ("a/", d1->getName());
    EXPECT_EQ(package->getRootDirectory().get(), package->getDirectory("/", false).get());
    EXPECT_EQ("/", package->getRootDirectory()->getName());

    // Converting a handle between the interfaces keeps the entry's identity.
    pkg::SPRefType<pkg::PkgEntry> asEntry = a;
    EXPECT_EQ(a.get(), asEntry->toFile().get());
    EXPECT_EQ(d1.get(), pkg::SPRefType<pkg::PkgEntry>(d1)->toDirectory().get());
}

TEST_F(EntriesTest, LookupNamesAfterCanonicalisation) {
    pkg::PkgPackagePtr package = open(kTree);
    // Nothing has to exist here, since the lookups pass false. In a/b/.. the b is cancelled and a/
    // remains, while ../../x has nothing to climb out of and becomes x. Text from # on is kept as
    // it is, so the .. in a/x#y/../z does not cancel y.
    struct Case {
        const char* path;
        bool directory;
        const char* name;
    } cases[] = {
        {"../../x", false, "x"}, {"a/b/../c", false, "a/c"},
        {"a/b/..", true, "a/"},  {"a/x#y/../z", false, "a/x#y/../z"},
        {"./q", false, "q"},     {"/deep/./er/", true, "deep/er/"},
    };
    for (const Case& c : cases) {
        const std::string name = c.directory ? package->getDirectory(c.path, false)->getName()
                                             : package->getFile(c.path, false)->getName();
        EXPECT_EQ(c.name, name) << c.path;
    }
}

// The same mistake gives different codes depending on the index. getFile of a/ is
// PkgErr_BadArgument while the index holds no object of that name, but PkgErr_UnsupportedOperation
// once it does, as / shows from the start and k/ after its getDirectory.
TEST_F(EntriesTest, LookupFailures) {
    pkg::PkgPackagePtr package = open(kTree);
    // The steps share one package and run in order, so a step that adds an object to the index can
    // change a later answer. Each step is matched by position with a code in expected, so the two
    // lists must be edited together.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"getDirectory('')", [&] { package->getDirectory("", false); }},
        {"getFile('')", [&] { package->getFile("", false); }},
        {"getFile('a/')", [&] { package->getFile("a/", false); }},
        {"getFile('/')", [&] { package->getFile("/", false); }},
        {"getFile(missing, true)", [&] { package->getFile("missing.txt", true); }},
        {"getDirectory(missing, true)", [&] { package->getDirectory("nodir", true); }},
        {"entryExists('')", [&] { package->entryExists(""); }},
    };
    // "/" is the root directory, which the index holds from the start.
    const int expected[] = {pkg::PkgErr_BadArgument,   pkg::PkgErr_BadArgument,
                            pkg::PkgErr_BadArgument,   pkg::PkgErr_UnsupportedOperation,
                            pkg::PkgErr_EntryNotFound, pkg::PkgErr_EntryNotFound,
                            pkg::PkgErr_BadArgument};
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(expected[i], errorCode(steps[i].second)) << steps[i].first;

    // Once the index holds a directory, getFile of its name is the wrong kind.
    package->getDirectory("k", false);
    EXPECT_EQ(pkg::PkgErr_UnsupportedOperation, errorCode([&] { package->getFile("k/", false); }));
    // The file top.xml does not stand in the way: as a directory the name gets a trailing slash
    // and becomes a separate key.
    EXPECT_EQ("top.xml/", package->getDirectory("top.xml", false)->getName());
    EXPECT_EQ(pkg::PkgErr_UnsupportedOperation,
              errorCode([&] { package->getRootDirectory()->toFile(); }));
    EXPECT_EQ(pkg::PkgErr_UnsupportedOperation,
              errorCode([&] { package->getFile("top.xml", true)->toDirectory(); }));
    // The cast puts a number into the enumeration that the setter does not accept, so the setter
    // has to check values at run time.
    EXPECT_EQ(pkg::PkgErr_BadArgument, errorCode([&] {
                  package->getFile("top.xml", true)
                      ->setCompressionMethod(static_cast<pkg::CompressionMethod>(5));
              }));
}

TEST_F(EntriesTest, AFailedLookupLeavesTheIndexUnchanged) {
    pkg::PkgPackagePtr package = open(kTree);
    // entryExists also answers for objects that have no record, so an object left behind by the
    // failed lookup would make the next line report a file.
    EXPECT_EQ(pkg::PkgErr_EntryNotFound, errorCode([&] { package->getFile("nope", true); }));
    EXPECT_EQ(pkg::PkgEntry_None, package->entryExists("nope"));
    EXPECT_EQ(pkg::PkgErr_BadArgument, errorCode([&] { package->getFile("a/", false); }));
    // A file object made under the key a/ by the refused getFile would spoil this answer and the
    // getDirectory after it.
    EXPECT_EQ(pkg::PkgEntry_Directory, package->entryExists("a/"));
    EXPECT_EQ("a/", package->getDirectory("a", true)->getName());
}

TEST_F(EntriesTest, VirtualEntriesAndCase) {
    pkg::PkgPackagePtr package = open(kTree);
    EXPECT_EQ(pkg::PkgEntry_None, package->entryExists("missing.txt"));
    // This call changes the answer of entryExists from none to file, although the archive has no
    // such record. The checks before and after it therefore cannot be swapped.
    FileHandle missing = package->getFile("missing.txt", false);
    EXPECT_EQ(pkg::PkgEntry_File, package->entryExists("missing.txt"));
    EXPECT_EQ(0, missing->getSize64());
    // Being in the index does not give the entry data: its size is 0 and opening it for input
    // fails.
    EXPECT_EQ(pkg::PkgErr_EntryNotFound,
              errorCode([&] { missing->open(std::ios_base::in, false); }));

    EXPECT_NE(package->getFile("top.xml", true).get(), package->getFile("Top.xml", true).get());
    EXPECT_EQ("<x/>", content(package, "top.xml"));
    EXPECT_EQ("<X/>", content(package, "Top.xml"));
    // Lookup respects case, so TOP.XML matches neither of the two records spelled top.xml and
    // Top.xml.
    EXPECT_EQ(pkg::PkgEntry_None, package->entryExists("TOP.XML"));
    EXPECT_EQ(pkg::PkgEntry_Directory, package->entryExists("a/"));
    EXPECT_EQ(pkg::PkgEntry_File, package->entryExists("a/b.txt"));
}

// A relative path is taken from the given directory, so sub under a/ becomes a/sub/. A leading
// slash starts from the root in spite of the base, and a null handle counts as the root.
TEST_F(EntriesTest, RelativeLookups) {
    pkg::PkgPackagePtr package = open(kTree);
    DirHandle a = package->getDirectory("a", true);
    EXPECT_EQ(pkg::PkgEntry_File, package->entryExists("b.txt", a));
    EXPECT_EQ(package->getFile("a/b.txt", true).get(), package->getFile("b.txt", a, true).get());
    EXPECT_EQ("top.xml", package->getFile("/top.xml", a, true)->getName());
    EXPECT_EQ("a/sub/", package->getDirectory("sub", a, false)->getName());
    EXPECT_EQ("top.xml", package->getFile("top.xml", package->getRootDirectory(), true)->getName());
    EXPECT_EQ("top.xml", package->getFile("top.xml", DirHandle(), true)->getName());
}

TEST_F(EntriesTest, ImplicitDirectoriesInIteration) {
    pkg::PkgPackagePtr package = open("z.writestr('a/b/c.txt', 'c')");
    // The only record is a/b/c.txt, so a/ is merely implied. This check has to come before the
    // iteration and the lookups, which put directory objects into the index.
    EXPECT_EQ(pkg::PkgEntry_None, package->entryExists("a/"));
    EXPECT_EQ(std::vector<std::string>{"a/"}, names(package, package->getRootDirectory()));
    DirHandle a = package->getDirectory("a/", false);
    EXPECT_EQ(std::vector<std::string>{"a/b/"}, names(package, a));
    EXPECT_EQ(std::vector<std::string>{"a/b/c.txt"},
              names(package, package->getDirectory("a/b", false)));
    // A null directory handle selects the flat walk, which yields records and makes up no
    // directories for them.
    EXPECT_EQ(std::vector<std::string>{"a/b/c.txt"}, names(package, DirHandle()));
    // Synthesised directories are objects of the index but have no record.
    EXPECT_EQ(pkg::PkgEntry_Directory, package->entryExists("a/b/"));
}

TEST_F(EntriesTest, EachChildDirectoryOnceAtItsFirstEntry) {
    // From the root, a/x yields a/ at once, so the later a/ and a/y/z add nothing, and b/c/d
    // yields b/. Below a, the folder's own record is left out and a/y/z yields a/y/. The flat walk
    // lists all six records in archive order, a/ after a/x.
    pkg::PkgPackagePtr package = open("z.writestr('z.txt', '1')\n"
                                      "z.writestr('a/x', '2')\n"
                                      "z.writestr('a/', '')\n"
                                      "z.writestr('b/c/d', '3')\n"
                                      "z.writestr('a/y/z', '4')\n"
                                      "z.writestr('m.txt', '5')");
    EXPECT_EQ((std::vector<std::string>{"z.txt", "a/", "b/", "m.txt"}),
              names(package, package->getRootDirectory()));
    EXPECT_EQ((std::vector<std::string>{"a/x", "a/y/"}),
              names(package, package->getDirectory("a", true)));
    EXPECT_EQ((std::vector<std::string>{"z.txt", "a/x", "a/", "b/c/d", "a/y/z", "m.txt"}),
              names(package, DirHandle()));
}

TEST_F(EntriesTest, NamesClimbingOutOfADirectoryAreNotItsChildren) {
    // A lookup would reduce ../up/x.txt to up/x.txt, but a directory walk does not list such
    // records under the reduced name: up/, abs/ and b/ are missing from the root. The name
    // a/../../b/z.txt begins with a/ and still is no child of a.
    pkg::PkgPackagePtr package = open("z.writestr('../up/x.txt', 'u')\n"
                                      "z.writestr('/abs/y.txt', 'a')\n"
                                      "z.writestr('a/../../b/z.txt', 'b')\n"
                                      "z.writestr('a/ok.txt', 'k')");
    EXPECT_EQ(std::vector<std::string>{"a/"}, names(package, package->getRootDirectory()));
    EXPECT_EQ(std::vector<std::string>{"a/ok.txt"},
              names(package, package->getDirectory("a", true)));
    EXPECT_EQ(4u, names(package, DirHandle()).size()) << "the flat walk shows every record";
}

TEST_F(EntriesTest, NewAndChangedEntriesAreYieldedOnce) {
    pkg::PkgPackagePtr package = open("z.writestr('a.txt', 'old')\nz.writestr('d/b.txt', 'b')");
    // After this write a.txt has both a record and a changed object in the index, and a walk that
    // took from both would yield it twice.
    pkg::PkgStreamPtr out = package->getFile("a.txt", true)->open(std::ios_base::out, false);
    *out << "new";
    out->close();
    // This name has no record at all, so the walks can learn of it only from the index. They yield
    // it after the recorded names.
    out = package->getFile("d/new.txt", false)->open(std::ios_base::out, false);
    *out << "added";
    out->close();
    EXPECT_EQ((std::vector<std::string>{"a.txt", "d/b.txt", "d/new.txt"}),
              names(package, DirHandle()));
    EXPECT_EQ((std::vector<std::string>{"a.txt", "d/"}),
              names(package, package->getRootDirectory()));
    EXPECT_EQ((std::vector<std::string>{"d/b.txt", "d/new.txt"}),
              names(package, package->getDirectory("d", true)));
    EXPECT_EQ("new", content(package, "a.txt"));
}

TEST_F(EntriesTest, LookupsFollowTheDirectoryAcrossRemovalsAndSaves) {
    // The fillers take positions 0 to 11, then come dup at 12, b at 13, the second dup at 14 and c
    // at 15. Removing b moves c to 14, so a lookup that kept old positions would reach a wrong
    // record. The filter silences Python's warning about the duplicate name.
    const std::string path = pyZip(fBox, "dup.zip",
                                   "import warnings\nwarnings.simplefilter('ignore')\n"
                                   "for i in range(12):\n    z.writestr('fill%d' % i, 'f')\n"
                                   "z.writestr('dup', 'first')\nz.writestr('b', 'bee')\n"
                                   "z.writestr('dup', 'second')\nz.writestr('c', 'sea')");
    pkg::PkgPackagePtr package = factory()->openPackage(
        path, std::ios_base::in | std::ios_base::out, nullptr, nullptr, nullptr);
    EXPECT_EQ("first", content(package, "dup")) << "the first record of a name wins";
    package->getFile("b", true)->remove(); // drops the record at once
    EXPECT_EQ(pkg::PkgEntry_None, package->entryExists("b"));
    EXPECT_EQ(pkg::PkgEntry_File, package->entryExists("c"));
    package->saveAs(fBox.path("saved.zip"),
                    std::ios_base::in | std::ios_base::out | std::ios_base::trunc);
    // Names not looked up before the save are found in the saved file's directory.
    EXPECT_EQ("sea", content(package, "c"));
    // A package opened for reading still hands out a removed entry, as the next test shows. Here,
    // after the save, the name is unknown again and the lookup with true fails.
    EXPECT_EQ(pkg::PkgErr_EntryNotFound, errorCode([&] { package->getFile("b", true); }));
    EXPECT_EQ(pkg::PkgEntry_None, package->entryExists("b"));
    package->close();
}

TEST_F(EntriesTest, RemovedEntriesAreNotYieldedButStillReturned) {
    pkg::PkgPackagePtr package = open("z.writestr('a.txt', 'aaa')\nz.writestr('b.txt', 'bb')");
    FileHandle a = package->getFile("a.txt", true);
    // Reading the CRC before the removal shows that there was a value to clear; afterwards size
    // and CRC are both 0.
    EXPECT_EQ(0xf007732du, a->getCRC32());
    a->remove();
    EXPECT_TRUE(a->isDeleted());
    EXPECT_TRUE(a->isModified());
    EXPECT_TRUE(package->isModified());
    EXPECT_EQ(0, a->getSize64());
    EXPECT_EQ(0u, a->getCRC32());
    EXPECT_EQ(pkg::PkgEntry_None, package->entryExists("a.txt"));
    // entryExists denies the name, yet getFile returns the same object even with true. A caller
    // therefore has to ask isDeleted before using what it gets.
    EXPECT_EQ(a.get(), package->getFile("a.txt", true).get());
    EXPECT_TRUE(package->getFile("a.txt", true)->isDeleted());
    EXPECT_EQ(std::vector<std::string>{"b.txt"}, names(package, DirHandle()));
    EXPECT_EQ(std::vector<std::string>{"b.txt"}, names(package, package->getRootDirectory()));
}

TEST_F(EntriesTest, NonEmptyPatternIsNotImplementedButTheIteratorIsStored) {
    pkg::PkgPackagePtr package = open(kTree);
    boost::shared_ptr<pkg::IPkgEntryIteratorImpl<pkg::PkgAppContext>> impl;
    // initIterator fills impl before it refuses the pattern, so a caller that catches the failure
    // holds a working iterator that stands at the first record.
    EXPECT_EQ(pkg::PkgErr_NotImplemented,
              errorCode([&] { package->initIterator(impl, DirHandle(), "*.txt"); }));
    // These two checks are fatal because the last line would dereference an empty pointer or a
    // finished iterator.
    ASSERT_TRUE(impl);
    ASSERT_TRUE(impl->isValid());
    EXPECT_EQ("a/b.txt", impl->dereference()->getName());
}

TEST_F(EntriesTest, SizesAndCRCFromTheRecords) {
    pkg::PkgPackagePtr package = open("z.writestr('s', 'hello')\n"
                                      "z.writestr('d', 'hello' * 100, zipfile.ZIP_DEFLATED)\n"
                                      "z.writestr('e', '')");
    FileHandle s = package->getFile("s", true);
    EXPECT_EQ(5, s->getSize64());
    EXPECT_EQ(5u, s->getSize());
    EXPECT_EQ(5, s->getCompressedSize64());
    EXPECT_EQ(0x3610a686u, s->getCRC32());
    EXPECT_EQ(pkg::stored, s->getCompressionMethod());
    FileHandle d = package->getFile("d", true);
    EXPECT_EQ(500, d->getSize64());
    // Only a bound is checked, since the exact deflated length depends on the zlib that Python
    // uses. The stored entry s has equal sizes of 5.
    EXPECT_LT(d->getCompressedSize64(), 500);
    EXPECT_EQ(pkg::deflated, d->getCompressionMethod());
    FileHandle e = package->getFile("e", true);
    EXPECT_EQ(0, e->getSize64());
    EXPECT_EQ(0u, e->getCRC32());
    EXPECT_EQ("", content(package, "e"));
}

TEST_F(EntriesTest, SizeClampsAndExpectedFallbacks) {
    pkg::PkgPackagePtr package = open("z.writestr('s', 'hello')");
    FileHandle s = package->getFile("s", true);
    // Sizes beyond 4 GiB are planted straight into the record, so no huge archive is needed. This
    // works because the getters read the record at each call and keep no copy.
    auto* record = dynamic_cast<ZipFile*>(s.get())->getCDEntry();
    // getSize and getCompressedSize are held to 32 bits: 0x100000000 would wrap to 0 and gives
    // 0xFFFFFFFF instead, the same answer as for a true size of 0xFFFFFFFF. One less passes
    // unchanged, and getSize64 reports the full number.
    struct Case {
        std::uint64_t size;
        std::uint32_t expected;
    } cases[] = {
        {0x100000000ull, 0xFFFFFFFFu},
        {0xFFFFFFFFull, 0xFFFFFFFFu},
        {0xFFFFFFFEull, 0xFFFFFFFEu},
        {7, 7},
    };
    for (const Case& c : cases) {
        record->fUncompressedSize = c.size;
        record->fCompressedSize = c.size;
        EXPECT_EQ(c.expected, s->getSize()) << c.size;
        EXPECT_EQ(c.expected, s->getCompressedSize()) << c.size;
        EXPECT_EQ(static_cast<std::int64_t>(c.size), s->getSize64());
    }
    // A record size or CRC of 0 falls back to what the client announced.
    record->fUncompressedSize = 0;
    s->setExpectedSize(42);
    EXPECT_EQ(42, s->getSize64());
    record->fCDH.fCRC32 = 0;
    s->setExpectedCRC32(0xCAFEF00Du);
    EXPECT_EQ(0xCAFEF00Du, s->getCRC32());
}

TEST_F(EntriesTest, ResolvePath) {
    pkg::PkgPackagePtr package = open("z.writestr('doc/text/ch1.xml', '')\n"
                                      "z.writestr('top.xml', '')");
    FileHandle ch1 = package->getFile("doc/text/ch1.xml", true);
    FileHandle top = package->getFile("top.xml", true);
    // References start from the file's folder, so ../img/a.png in doc/text gives /doc/img/a.png,
    // and a lone fragment is added to the file's own path. A colon in the first segment marks an
    // absolute reference, returned unchanged (a:b/c), but after a slash it is plain text (b/c:d).
    // Climbing stops at the root.
    struct Case {
        // The table points at the handles and does not copy them, so ch1 and top must outlive it.
        const FileHandle* file;
        const char* reference;
        const char* expected;
    } cases[] = {
        {&ch1, "../img/a.png", "/doc/img/a.png"},
        {&ch1, "#note", "/doc/text/ch1.xml#note"},
        {&ch1, "ch2.xml#p1", "/doc/text/ch2.xml#p1"},
        {&ch1, "/abs/../x.png", "/x.png"},
        {&ch1, "//host/share", "//host/share"},
        {&ch1, "urn:x", "urn:x"},
        {&ch1, "mailto:a", "mailto:a"},
        {&ch1, "a:b/c", "a:b/c"},
        {&ch1, "b/c:d", "/doc/text/b/c:d"},
        {&top, "x/y.png", "/x/y.png"},
        {&top, "../../up.png", "/up.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, (*c.file)->resolvePath(c.reference)) << c.reference;
}

TEST_F(EntriesTest, EntryAccessors) {
    pkg::PkgPackagePtr package = open(kTree);
    FileHandle f = package->getFile("top.xml", true);
    EXPECT_EQ(package.get(), f->getPackage());
    // The file lies in the root, and its parent is reported as null, not as the root directory
    // object.
    EXPECT_EQ(nullptr, f->getParent());
    EXPECT_EQ(pkg::PkgEntry_File, f->getEntryType());
    EXPECT_EQ(pkg::PkgEntry_Directory, package->getRootDirectory()->getEntryType());
    // The record says stored and the getter now says deflated, but choosing a method does not
    // count as a modification.
    f->setCompressionMethod(pkg::deflated);
    EXPECT_EQ(pkg::deflated, f->getCompressionMethod());
    EXPECT_FALSE(f->isModified());
    // A directory reports stored, although new files in the same package start as deflated.
    EXPECT_EQ(pkg::stored, package->getDirectory("new/", false)->getCompressionMethod());
}

TEST_F(EntriesTest, NewEntriesTakeThePackageDefaultMethod) {
    pkg::PkgPackagePtr package = open(kTree);
    // Each step needs a name not used before: n1 is now in the index, and a second lookup would
    // return the object that already has its method.
    EXPECT_EQ(pkg::deflated, package->getFile("n1", false)->getCompressionMethod());
    package->setDefaultCompressionMethod(pkg::stored);
    EXPECT_EQ(pkg::stored, package->getFile("n2", false)->getCompressionMethod());
    package->setDefaultCompressionMethod(static_cast<pkg::CompressionMethod>(-1));
    // The value -1 brings deflated back, so it acts as a reset and is not refused, unlike the 5
    // given to an entry's setter above.
    EXPECT_EQ(pkg::deflated, package->getFile("n3", false)->getCompressionMethod());
}

TEST_F(EntriesTest, ReferenceCountsBelongToHandleGroups) {
    pkg::PkgPackagePtr package = open(kTree);
    FileHandle f = package->getFile("top.xml", true);
    auto* zf = dynamic_cast<ZipFile*>(f.get());
    EXPECT_EQ(2, zf->getRefCount()); // the index's and this handle group's
    {
        // A copied handle joins the group and leaves the count at 2. A second lookup starts a
        // group of its own and raises it to 3, and both are gone when the block ends.
        FileHandle copy = f;
        EXPECT_EQ(2, zf->getRefCount());
        FileHandle again = package->getFile("top.xml", true);
        EXPECT_EQ(3, zf->getRefCount());
    }
    EXPECT_EQ(2, zf->getRefCount());
}

TEST_F(EntriesTest, OpeningMakesOnlyTheRootAndIterationAddsNoReferences) {
    pkg::PkgPackagePtr package =
        open("for i in range(50):\n    z.writestr('d%d/f%d' % (i % 5, i), 'x')");
    ZipPackage& zip = dynamic_cast<ZipPackage&>(*package);
    // Fifty records have been read, but the root is the only object made so far.
    EXPECT_EQ(1u, zip.getEntries().size());
    EXPECT_EQ(50u, names(package, DirHandle()).size());
    // The flat walk adds one object for each of the 50 files to the root, which makes 51. The
    // implied folders d0/ to d4/ are not among them.
    EXPECT_EQ(51u, zip.getEntries().size());
    // Only the index holds the entries once the iteration is over.
    auto* first = dynamic_cast<ZipFile*>(zip.getEntries().find("d0/f0")->second.get());
    // The raw pointer adds no count, so the 1 is the index's own.
    EXPECT_EQ(1, first->getRefCount());
    EXPECT_EQ(5u, names(package, package->getRootDirectory()).size());
}

TEST_F(EntriesTest, RemovingFromAPackageOpenForInputAndOutputDropsTheRecordAtOnce) {
    const std::string path = pyZip(fBox, "rw.zip", "z.writestr('a', '1')\nz.writestr('b', '2')");
    pkg::PkgPackagePtr package = factory()->openPackage(
        path, std::ios_base::in | std::ios_base::out, nullptr, nullptr, nullptr);
    ZipPackage& zip = dynamic_cast<ZipPackage&>(*package);
    FileHandle a = package->getFile("a", true);
    a->remove();
    EXPECT_TRUE(a->isDeleted());
    // The record is gone already, so the entry does not count as modified. In the package opened
    // for reading, the same call leaves isModified true.
    EXPECT_FALSE(a->isModified());
    // The list of records and the total are separate fields and have to shrink together, here from
    // 2 to 1.
    EXPECT_EQ(1u, zip.getCentralDir()->fEntries.size());
    EXPECT_EQ(1u, zip.getCentralDir()->fTotalEntries);
    // The handle outlives its record, so the file object must let go of a record that the
    // directory no longer holds.
    EXPECT_EQ(nullptr, dynamic_cast<ZipFile*>(a.get())->getCDEntry());
    EXPECT_EQ(std::vector<std::string>{"b"}, names(package, DirHandle()));
    EXPECT_EQ(pkg::PkgEntry_None, package->entryExists("a"));
}

} // namespace
