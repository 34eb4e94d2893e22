/*
 * Makes and reads the files that the Vumo tests work on. Fixture has a Python script write a
 * package in a child process and waits for it, so a test can use the returned path at once; if the
 * script fails, the test is marked as failed but the path still comes back. The rest reads, writes
 * and lists files or names a built example.
 */
#include "VumoTestSupport.h"

#include "TestFiles.h"

#include <algorithm>
#include <boost/filesystem.hpp>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = boost::filesystem;

namespace vumotest {

std::string Fixture(const fs::path& out, const std::vector<std::string>& items) {
    const std::string script = std::string(ORVEX_SOURCE_DIR) + "/tests/vumo/zipfixture.py";
    std::vector<std::string> args = {"python3", script};
    std::vector<std::string> options, rest;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Options are moved ahead of the output path wherever they stand in the list; --bad-crc
        // and --bad-data take the following item along as their argument.
        if (items[i].rfind("--", 0) == 0) {
            options.push_back(items[i]);
            if ((items[i] == "--bad-crc" || items[i] == "--bad-data") && i + 1 < items.size())
                options.push_back(items[++i]);
        } else {
            rest.push_back(items[i]);
        }
    }
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(out.string());
    args.insert(args.end(), rest.begin(), rest.end());

    // Run without a shell, so that item texts need no quoting.
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must not change from here on.
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[0], argv.data());
        // Reached when python3 cannot be started; _exit skips the exit handlers and buffers copied
        // from the test process.
        _exit(127);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "zipfixture.py failed for " << out;
    return out.string();
}

std::string ReadFile(const fs::path& file) {
    return testfiles::readFile(file.string());
}

void WriteFile(const fs::path& file, const std::string& text) {
    testfiles::writeFile(file.string(), text);
}

std::vector<std::string> ListTree(const fs::path& folder) {
    std::vector<std::string> names;
    if (!fs::is_directory(folder))
        return names;
    for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
        std::string name = fs::relative(it->path(), folder).generic_string();
        // symlink_status does not follow links, so a link to a folder gets no slash.
        if (fs::is_directory(it->symlink_status()))
            name += "/";
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string Example(const std::string& name) {
    return std::string(ORVEX_BUILD_DIR) + "/examples/" + name + ".vumo";
}

} // namespace vumotest
