// registerFileType called directly (the export list keeps it inside the library): the console
// user's handler store, the refusal of other extensions, and the effective user id.
#include "FileAssociations.h"
#include "ExpectedLog.h"
#include "HookHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace hooktest;

namespace {

// recordLine receives nothing but the text, so the log has to live at file scope. Tests clear it
// before each call they check, otherwise lines from earlier calls would be compared too.
Lines gLogged;

void recordLine(const char* line) {
    gLogged.push_back(line);
}

// The two lines that open a call once a console user has been found, whether or not the extension
// is then accepted.
Lines userLines(const Sandbox& sandbox) {
    return {"FILEASSOC: Got console user: uid=" + std::to_string(sandbox.consoleUid()) +
                ",gid=" + std::to_string(sandbox.consoleGid()) + "\n",
            "FILEASSOC: Set UID and about to find UTI"};
}

// The first getgroups call, with size 0, only returns the count; the second fills the vector, and
// its result trims the size to what was really written.
std::vector<gid_t> supplementaryGroups() {
    std::vector<gid_t> groups(static_cast<size_t>(getgroups(0, nullptr)));
    groups.resize(static_cast<size_t>(getgroups(static_cast<int>(groups.size()), groups.data())));
    return groups;
}

} // namespace

TEST(HookFileAssociations, SupportedExtensionsAreRegisteredForTheConsoleUser) {
    Sandbox sandbox;
    const CCustomHookSession session(nullptr, 2, 0, 0, recordLine);
    // Remembered so that each call can be shown to give the effective user id back.
    const uid_t before = geteuid();
    for (const auto& c : {std::make_pair("vumo", kVumoType), std::make_pair("rtlx", kRtlxType)}) {
        gLogged.clear();
        EXPECT_EQ(0, registerFileType(session, c.first, "com.example.editor"));
        Lines expected = userLines(sandbox);
        append(expected, {"FILEASSOC: UTI is:", c.second, "Out of setting role handler",
                          "FILEASSOC: Return value was: 0\n",
                          "FILEASSOC: Reset UID, now finishing setting up file associations."});
        EXPECT_EQ(expected, gLogged);
        EXPECT_EQ(before, geteuid());
    }
    // Removing an association does not delete its entry: the vumo line stays and names
    // com.apple.NoHandler, while the rtlx line keeps its editor.
    EXPECT_EQ(0, deregisterFileType(session, "vumo"));
    EXPECT_EQ(std::string(kVumoType) + "=com.apple.NoHandler\n" + kRtlxType +
                  "=com.example.editor\n",
              readFile(sandbox.handlersFile()));
    // The store was written as the console user, not as the installer's user.
    struct stat st;
    ASSERT_EQ(0, stat(sandbox.handlersFile().c_str(), &st));
    EXPECT_EQ(sandbox.consoleUid(), st.st_uid);
}

TEST(HookFileAssociations, OtherExtensionsAreRefused) {
    Sandbox sandbox;
    const CCustomHookSession session(nullptr, 2, 0, 0, recordLine);
    const uid_t before = geteuid();
    // Near misses of the two accepted names: other case, one letter more or less, a trailing
    // space, a leading dot and nothing at all. The match must be exact.
    for (const char* extension : {"VUMO", "Vumo", "vumox", "vum", "rtlx ", ".vumo", ""}) {
        SCOPED_TRACE(extension);
        gLogged.clear();
        EXPECT_EQ(1, registerFileType(session, extension, "com.example.editor"));
        // The refusal comes after the switch to the console user, so the two user lines are still
        // expected before it.
        Lines expected = userLines(sandbox);
        expected.push_back("FILEASSOC: Extension not supported");
        EXPECT_EQ(expected, gLogged);
        EXPECT_EQ(before, geteuid());
    }
    EXPECT_FALSE(exists(sandbox.handlersFile()));
}

TEST(HookFileAssociations, RefusalByTheStoreIsReported) {
    Sandbox sandbox;
    // The handler folder is a file, so the store cannot write.
    const std::string file = sandbox.handlersFile();
    // Cuts the path before "/orvex/" and puts a plain file called "orvex" there: for "/s/orvex/h"
    // that is the file "/s/orvex", which cannot hold h.
    makeTree(file.substr(0, file.rfind("/orvex/")), {{"orvex", "not a folder"}});
    const CCustomHookSession session(nullptr, 2, 0, 0, recordLine);
    gLogged.clear();
    EXPECT_EQ(1, registerFileType(session, "vumo", "com.example.editor"));
    // A failed write still runs through to the "Reset UID" line at index 6; the return value is
    // the entry before it.
    ASSERT_EQ(7u, gLogged.size());
    EXPECT_EQ("FILEASSOC: Return value was: 1\n", gLogged[5]);
}

TEST(HookFileAssociations, WithoutAConsoleUserNothingIsChanged) {
    Sandbox sandbox;
    const CCustomHookSession session(nullptr, 2, 0, 0, recordLine);
    // Text, a missing half on either side, a negative id and a third field: none is a usable
    // uid:gid pair, and each must stop the call before it logs anything else.
    for (const char* setting : {"nobody", "12:", ":12", "-1:0", "1:2:3"}) {
        SCOPED_TRACE(setting);
        setenv("ORVEX_CONSOLE_USER", setting, 1);
        gLogged.clear();
        EXPECT_EQ(1, registerFileType(session, "vumo", "com.example.editor"));
        EXPECT_EQ(Lines{"FILEASSOC: No console user found, associations left unchanged"}, gLogged);
    }
    EXPECT_FALSE(exists(sandbox.handlersFile()));
}

// The console user plants a handler store that only the super-user's group may read, as a link
// or as a file of root's own: acting as that user, with the user's groups, the hook cannot read
// it, so nothing of it reaches a file of the user's.
TEST(HookFileAssociations, StoreReadableOnlyWithRootsGroupsIsNotCopied) {
    SKIP_UNLESS_SUPER_USER();
    struct Case {
        const char* name;
        bool asLink;
    } cases[] = {{"link to root's file", true}, {"root's file in the user's folder", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox sandbox;
        sandbox.writeHandlers("dyn.x=com.orvex.draftel\n");
        const std::string store = sandbox.handlersFile();
        // In the link case the protected file lies elsewhere and the store points to it; otherwise
        // the store itself is the protected file.
        const std::string secret = c.asLink ? sandbox.path("/root-group-only") : store;
        if (c.asLink) {
            // symlink fails on an existing name, so the store written above has to go first.
            ASSERT_EQ(0, unlink(store.c_str()));
            ASSERT_EQ(0, symlink(secret.c_str(), store.c_str()));
        }
        makeTree(secret.substr(0, secret.rfind('/')),
                 {{secret.substr(secret.rfind('/') + 1), "secret.type=root's\n"}});
        ASSERT_EQ(0, chown(secret.c_str(), 0, 0));
        // With owner and group 0 and mode 0640, a process that changed only its user id and kept
        // group 0 could still read the file. The refusal below therefore depends on the groups
        // being switched as well.
        ASSERT_EQ(0, chmod(secret.c_str(), 0640));
        const CCustomHookSession session(nullptr, 2, 0, 0, recordLine);
        gLogged.clear();
        const std::vector<gid_t> groupsBefore = supplementaryGroups();

        EXPECT_EQ(1, registerFileType(session, "vumo", "com.example.editor"));
        // The supplementary groups are changed for the call and must come back exactly, like the
        // effective ids checked below.
        EXPECT_EQ(groupsBefore, supplementaryGroups());

        ASSERT_EQ(7u, gLogged.size());
        EXPECT_EQ("FILEASSOC: Return value was: 1\n", gLogged[5]);
        EXPECT_EQ(0u, geteuid());
        EXPECT_EQ(0u, getegid());
        EXPECT_EQ("secret.type=root's\n", readFile(secret));
        struct stat st;
        // lstat looks at the link itself, where stat would follow it. A store rewritten by the
        // console user would be a regular file of that user's, failing either half of the next
        // check.
        ASSERT_EQ(0, lstat(store.c_str(), &st));
        EXPECT_TRUE(c.asLink ? S_ISLNK(st.st_mode) : st.st_uid == 0) << "the store was replaced";
    }
}
