#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "assets/data_archive.h"
#include "support/temp_dir.h"

namespace {

std::string Contents(const MemoryFile& file)
{
    return std::string((const char*)file.data, file.size);
}

// An archive written by Python's zipfile, with a stored and a deflated member,
// a member whose name differs in case, and an empty one.
class DataArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.Enter();
        ASSERT_EQ(RunCommand("mkdir -p data && /usr/bin/python3 -c \""
                             "import zipfile\n"
                             "z = zipfile.ZipFile('data/data.dat', 'w')\n"
                             "z.writestr('flare.tga', 'archive flare', zipfile.ZIP_STORED)\n"
                             "z.writestr('Chrome.tga', 'chrome ' * 500, zipfile.ZIP_DEFLATED)\n"
                             "z.writestr('empty.tga', '', zipfile.ZIP_DEFLATED)\n"
                             "z.close()\""),
                  0);
        archive.isOpen = 0;
    }

    MemoryFile Load(const char* name)
    {
        MemoryFile file = archive.LoadFile(name);
        loaded.push_back(file.data);
        return file;
    }

    void TearDown() override
    {
        for (unsigned char* data : loaded)
            free(data);
    }

    TempDir dir;
    DataArchive archive;
    std::vector<unsigned char*> loaded;
};

TEST_F(DataArchiveTest, OpenReportsWhetherTheArchiveIsAZip)
{
    EXPECT_EQ(archive.Open("missing.dat"), 0);
    EXPECT_EQ(archive.isOpen, 0);
    dir.WriteFile("not-a-zip.dat", "plain text, no central directory");
    EXPECT_EQ(archive.Open("not-a-zip.dat"), 0);
    EXPECT_EQ(archive.Open("data/data.dat"), 1);
    EXPECT_EQ(archive.isOpen, 1);
    // A later failure keeps the archive marked open.
    EXPECT_EQ(archive.Open("missing.dat"), 0);
    EXPECT_EQ(archive.isOpen, 1);
}

TEST_F(DataArchiveTest, WorkingDirectoryBeatsDataFolderBeatsArchive)
{
    ASSERT_EQ(archive.Open("data/data.dat"), 1);
    EXPECT_EQ(Contents(Load("flare.tga")), "archive flare");
    dir.WriteFile("data/flare.tga", "data folder flare");
    EXPECT_EQ(Contents(Load("flare.tga")), "data folder flare");
    dir.WriteFile("flare.tga", "working directory flare");
    MemoryFile file = Load("flare.tga");
    EXPECT_EQ(Contents(file), "working directory flare");
    EXPECT_STREQ(file.name, "flare.tga");
    EXPECT_EQ(file.position, 0);
}

TEST_F(DataArchiveTest, LooseFilesLoadWithoutAnArchive)
{
    dir.WriteFile("data/wall2.tga", "wall");
    EXPECT_EQ(Contents(Load("wall2.tga")), "wall");
}

TEST_F(DataArchiveTest, MemberNamesMatchIgnoringCaseAndInflate)
{
    ASSERT_EQ(archive.Open("data/data.dat"), 1);
    MemoryFile file = Load("chrome.tga");
    std::string expected;
    for (int i = 0; i < 500; i++)
        expected += "chrome ";
    EXPECT_EQ(Contents(file), expected);
}

TEST_F(DataArchiveTest, EmptyMemberGivesSizeZero)
{
    ASSERT_EQ(archive.Open("data/data.dat"), 1);
    MemoryFile file = Load("empty.tga");
    EXPECT_EQ(file.size, 0);
    EXPECT_EQ(file.data, nullptr);
}

TEST_F(DataArchiveTest, NotFoundLineOnlyWhileTheArchiveIsOpen)
{
    testing::internal::CaptureStdout();
    MemoryFile closed = Load("nowhere.tga");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(closed.size, 0);

    ASSERT_EQ(archive.Open("data/data.dat"), 1);
    testing::internal::CaptureStdout();
    MemoryFile open = Load("nowhere.tga");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nFile nowhere.tga not found!\n");
    EXPECT_EQ(open.size, 0);
    EXPECT_EQ(open.data, nullptr);
}

TEST_F(DataArchiveTest, LongNamesAreCutToTheNameField)
{
    std::string longName(40, 'x');
    MemoryFile file = Load(longName.c_str());
    EXPECT_EQ(std::string(file.name), std::string(31, 'x'));
}

TEST(ReadMemoryFile, CopiesWithinBoundsAndReportsWhatItGot)
{
    unsigned char bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    MemoryFile file = {"ten", bytes, 10, 0};
    unsigned char out[12] = {};
    int got = -1;

    ReadMemoryFile(file, out, 4, got);
    EXPECT_EQ(got, 4);
    EXPECT_EQ(file.position, 4);
    ReadMemoryFile(file, out, 12, got);  // more than remains: the rest
    EXPECT_EQ(got, 6);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[5], 9);
    EXPECT_EQ(file.position, 10);
    ReadMemoryFile(file, out, 12, got);  // at the end: nothing
    EXPECT_EQ(got, 0);

    MemoryFile fresh = {"ten", bytes, 10, 0};
    ReadMemoryFile(fresh, out, 12, got);
    EXPECT_EQ(got, 10);

    MemoryFile empty = {"none", nullptr, 0, 0};
    ReadMemoryFile(empty, out, 12, got);
    EXPECT_EQ(got, 0);
}

}  // namespace
