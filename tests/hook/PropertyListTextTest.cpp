// The disk-image tool's property list when its text is not well-formed UTF-8 although it says
// so: read byte by byte, the strings keep their bytes and the markup after them is not lost.
#include "PropertyList.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// readPlist writes `text` to a private file and reads it back as a property list.
bool readPlist(const std::string& text, PlistValue& root) {
    std::string name = ::testing::TempDir() + "orvex-plist-test.XXXXXX";
    char* path = &name[0];
    const int fd = mkstemp(path);
    if (fd < 0)
        return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    const bool read = written && readPropertyListDictionary(path, root);
    std::remove(path);
    return read;
}

TEST(PropertyListText, BytesThatAreNotUtf8AreKeptAndTheMarkupAfterThemIsRead) {
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                             "<dict><key>images</key><array><dict>"
                             "<key>image-path</key><string>/media/Caf\xE9.qdmg</string>"
                             "<key>mount-point</key><string>/tmp/mnt\xF4</string>";
    PlistValue root;
    ASSERT_TRUE(readPlist(head + "</dict></array></dict></plist>\n", root));
    const PlistValue* images = root.arrayValue("images");
    ASSERT_TRUE(images && images->items.size() == 1);
    EXPECT_EQ("/media/Caf\xE9.qdmg", *images->items[0].stringValue("image-path"));
    EXPECT_EQ("/tmp/mnt\xF4", *images->items[0].stringValue("mount-point"));

    // Cut short after the lead byte, the list is unreadable rather than read past its end.
    EXPECT_FALSE(readPlist(head.substr(0, head.size() - std::string("</string>").size()), root));
}

} // namespace
