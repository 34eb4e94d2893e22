// Tests of the package library's error codes, message table and exception classes.
#include <pkglib/PackageException.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

using pkg::PkgException;
using pkg::PkgIOException;

// Expected texts are built as this prefix plus the words of one code, so a change of the prefix in
// the table has to be repeated here.
const std::string kPrefix = "PKGLIB SAMPLE ERROR MESSAGE: ";

TEST(PkgErrors, TableHasPrefixedTextForEveryCode) {
    for (std::size_t i = 0; i < pkg::kPkgErrCount; ++i) {
        // This check is fatal because building a std::string from a null pointer is undefined
        // behaviour.
        ASSERT_NE(pkg::sErrMsg[i], nullptr) << i;
        const std::string text = pkg::sErrMsg[i];
        EXPECT_EQ(text.compare(0, kPrefix.size(), kPrefix), 0) << i;
        // A message equal to the bare prefix would pass the comparison above, so some text must
        // follow it.
        EXPECT_GT(text.size(), kPrefix.size()) << i;
    }
    EXPECT_EQ(std::string(pkg::sErrMsg[0]), kPrefix + "NONE");
    EXPECT_EQ(std::string(pkg::sErrMsg[pkg::PkgErr_CDHShortRead]),
              kPrefix + "Couldn't read all bytes of CDH");
    EXPECT_EQ(std::string(pkg::sErrMsg[pkg::PkgErr_DeleteTempFile]),
              kPrefix + "Error Deleting Temp File");
    EXPECT_EQ(std::string(pkg::sErrMsg[50]), kPrefix + "UNKNOWN Error Code");
}

TEST(PkgErrors, CodeSelectsTextAndIsKeptUnclamped) {
    struct Case {
        int code;
        std::string words;
    };
    // Codes outside the table share the text of 50, but getErrorCode returns the number as given,
    // so only the choice of text may be limited. The smallest int is written as a subtraction
    // because 2147483648 does not fit an int before the minus applies.
    const Case cases[] = {
        {11, "Could not find ECD"},       {0, "NONE"},
        {49, "Error Deleting Temp File"}, {50, "UNKNOWN Error Code"},
        {51, "UNKNOWN Error Code"},       {1000, "UNKNOWN Error Code"},
        {-1, "UNKNOWN Error Code"},       {-2147483647 - 1, "UNKNOWN Error Code"},
    };
    for (const Case& c : cases) {
        const auto code = static_cast<pkg::PkgLib_Package_Error>(c.code);
        const PkgException e(code);
        EXPECT_EQ(std::string(e.what()), kPrefix + c.words) << c.code;
        EXPECT_EQ(static_cast<int>(e.getErrorCode()), c.code);
        const PkgIOException io(code);
        EXPECT_EQ(std::string(io.what()), kPrefix + c.words) << c.code;
        EXPECT_EQ(static_cast<int>(io.getErrorCode()), c.code);
    }
}

TEST(PkgErrors, OperatingSystemFailureCarriesSystemText) {
    // A read from a closed descriptor fails with EBADF.
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    // fclose closes only the stream's own descriptor; the duplicate stays open until the test
    // closes it.
    int fd = dup(fileno(f));
    std::fclose(f);
    close(fd); // fd is now invalid: reading it is a real OS failure
    char byte;
    ASSERT_EQ(read(fd, &byte, 1), -1);
    // The value is copied at once because later calls may change errno. Keep other calls out
    // between the read and the throw, since the exception's text must match this failure.
    const int failure = errno;
    try {
        throw PkgIOException(pkg::PkgOSFailure());
    } catch (const PkgException& e) { // handler for the base sees the derived exception
        EXPECT_EQ(std::string(e.what()), std::string(std::strerror(failure)));
        EXPECT_EQ(e.getErrorCode(), pkg::PkgErr_Unknown);
        EXPECT_NE(dynamic_cast<const PkgIOException*>(&e), nullptr);
    }
}

TEST(PkgErrors, BaseHandlerReceivesIOExceptionIntact) {
    try {
        throw PkgIOException(pkg::PkgErr_BadCDHSignature);
    } catch (const PkgException& e) {
        EXPECT_EQ(e.getErrorCode(), pkg::PkgErr_BadCDHSignature);
        EXPECT_EQ(std::string(e.what()), kPrefix + "Bad CDH signature");
        // Returning here skips FAIL, which is reached only if nothing was thrown.
        return;
    }
    FAIL() << "not caught";
}

TEST(PkgErrors, CopyKeepsCodeAndText) {
    const PkgException original(pkg::PkgErr_FindECD);
    const PkgException copy = original; // exceptions are thrown by value
    EXPECT_STREQ(copy.what(), original.what());
    EXPECT_EQ(copy.getErrorCode(), pkg::PkgErr_FindECD);
}

} // namespace
