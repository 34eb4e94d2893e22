// The index that finds a directory's first record of a name: with many names, names that
// share a hash slot, names repeated (the first position wins, as a scan in order finds it),
// the empty name and names that are not there; built at once or grown a position at a time.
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

// Grown a position at a time, and after a build, the index answers as one built at once.
TEST(RecordNameIndex, AddingPositionsOneByOneFindsWhatABuildFinds) {
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i)
        names.push_back("d" + std::to_string(i % 13) + "/" + std::to_string(i));
    names.push_back("d1/1"); // a repeat of position 1
    const auto nameAt = [&names](std::size_t i) { return std::string_view(names[i]); };
    RecordNameIndex grown;
    for (std::size_t i = 0; i < names.size(); ++i)
        grown.add(names[i], i, nameAt);
    RecordNameIndex extended;
    extended.build(1000, nameAt);
    for (std::size_t i = 1000; i < names.size(); ++i)
        extended.add(names[i], i, nameAt);
    for (const RecordNameIndex* index : {&grown, &extended}) {
        for (std::size_t i = 0; i < 3000; ++i)
            ASSERT_EQ(index->find(names[i], nameAt), i) << names[i];
        EXPECT_EQ(index->find("d1/1", nameAt), 1u);
        EXPECT_EQ(index->find("d1/", nameAt), RecordNameIndex::kNone);
    }
}

} // namespace
