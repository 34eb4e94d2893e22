// The index that finds a directory's first record of a name: with many names, names that
// share a hash slot, names repeated (the first position wins, as a scan in order finds it),
// the empty name and names that are not there.
#include "RecordNameIndex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pkg::zip::RecordNameIndex;

TEST(RecordNameIndex, FindsTheFirstPositionOfEveryNameAndNothingElse) {
    std::vector<std::string> names;
    for (int i = 0; i < 5000; ++i)
        names.push_back("tree/" + std::to_string(i % 97) + "/e" + std::to_string(i) + ".txt");
    names.push_back("tree/1/e1.txt"); // a repeat of position 1
    names.push_back("");
    names.push_back("tree/1/e1.txt");
    const auto nameAt = [&names](std::size_t i) { return std::string_view(names[i]); };
    RecordNameIndex index;
    EXPECT_EQ(index.find("tree/1/e1.txt", nameAt), RecordNameIndex::kNone) << "not built yet";
    index.build(names.size(), nameAt);
    for (std::size_t i = 0; i < 5000; ++i)
        ASSERT_EQ(index.find(names[i], nameAt), i) << names[i];
    EXPECT_EQ(index.find("tree/1/e1.txt", nameAt), 1u);
    EXPECT_EQ(index.find("", nameAt), 5001u);
    for (const char* missing : {"tree/1/e1.tx", "tree/1/e1.txt/", "e1.txt", "tree/"})
        EXPECT_EQ(index.find(missing, nameAt), RecordNameIndex::kNone) << missing;
    index.clear();
    EXPECT_EQ(index.find("tree/1/e1.txt", nameAt), RecordNameIndex::kNone);
    index.build(0, nameAt);
    EXPECT_EQ(index.find("", nameAt), RecordNameIndex::kNone);
}

} // namespace
