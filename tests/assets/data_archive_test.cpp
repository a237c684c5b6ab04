#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/data_archive.h"
#include "support/fifo_watch.h"
#include "support/gl_context.h"
#include "support/temp_dir.h"

// An archive cut short while it is open, at the worst moment: between finding
// a member and reading its entry. Every other call goes straight to minizip.
const char* archiveToCutBeforeInfo = nullptr;

int unzGetCurrentFileInfo(unzFile file, unz_file_info* info, char* name, uLong nameSize,
                          void* extra, uLong extraSize, char* comment, uLong commentSize)
{
    static auto minizipGetInfo = (int (*)(unzFile, unz_file_info*, char*, uLong, void*, uLong,
                                          char*, uLong))dlsym(RTLD_NEXT, "unzGetCurrentFileInfo");
    if (archiveToCutBeforeInfo) {
        EXPECT_EQ(truncate(archiveToCutBeforeInfo, 0), 0);
        // minizip leaves `info` as it was on failure: here, the entry of a
        // plausible 100-byte member, so that believing it shows.
        memset(info, 0, sizeof *info);
        info->compressed_size = info->uncompressed_size = 100;
    }
    return minizipGetInfo(file, info, name, nameSize, extra, extraSize, comment, commentSize);
}

namespace {

std::string Contents(const MemoryFile& file)
{
    return std::string((const char*)file.data, file.size);
}

// An archive written by Python's zipfile, with a stored and a deflated member,
// a member whose name differs in case, and an empty one. On a real GL context:
// what one file may hold follows the driver's largest texture.
class DataArchiveTest : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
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
        GlTest::TearDown();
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

TEST_F(DataArchiveTest, ArchiveCutShortAfterOpenGivesNoFile)
{
    // The member's directory entry carries an 8000-byte extra field, so that
    // minizip must read the file again for it rather than find it in stdio's
    // buffer, which would hide the cut.
    ASSERT_EQ(RunCommand("/usr/bin/python3 -c \""
                         "import struct, zipfile\n"
                         "z = zipfile.ZipFile('cut.dat', 'w')\n"
                         "info = zipfile.ZipInfo('flare.tga')\n"
                         "info.extra = struct.pack('<HH', 0xcafe, 8000) + bytes(8000)\n"
                         "z.writestr(info, 'x' * 100)\n"
                         "z.close()\""),
              0);
    ASSERT_EQ(archive.Open("cut.dat"), 1);
    archiveToCutBeforeInfo = "cut.dat";
    MemoryFile file = Load("flare.tga");
    archiveToCutBeforeInfo = nullptr;
    EXPECT_EQ(file.size, 0);
    EXPECT_EQ(file.data, nullptr);
}

// Entries whose sizes no archive could have: each would have been allocated
// as claimed (up to 2 GiB) for a member of a few bytes.
TEST_F(DataArchiveTest, SizesBeyondWhatTheMemberCouldHoldGiveNoFile)
{
    // Python writes the archive; the script then rewrites sizes in the central
    // directory entry (compressed at +20, uncompressed at +24).
    auto writeArchive = [](const std::string& member, const char* compression,
                           long long compressed, long long uncompressed) {
        std::string script =
            "import struct, zipfile\n"
            "z = zipfile.ZipFile('lying.dat', 'w')\n"
            "z.writestr('flare.tga', " + member + ", zipfile." + compression + ")\n"
            "z.close()\n"
            "data = bytearray(open('lying.dat', 'rb').read())\n"
            "entry = data.find(b'PK\\x01\\x02')\n"
            "if " + std::to_string(compressed) + " >= 0:\n"
            "    struct.pack_into('<I', data, entry + 20, " + std::to_string(compressed) + ")\n"
            "if " + std::to_string(uncompressed) + " >= 0:\n"
            "    struct.pack_into('<I', data, entry + 24, " + std::to_string(uncompressed) + ")\n"
            "open('lying.dat', 'wb').write(data)\n";
        return RunCommand("/usr/bin/python3 -c \"" + script + "\"");
    };
    struct Case {
        const char* what;
        std::string member;
        const char* compression;
        long long compressed, uncompressed;  // -1: as Python wrote it
        int size;                            // what LoadFile gives
    } cases[] = {
        {"stored, claiming 2 GiB", "'flare'", "ZIP_STORED", -1, 0x7FFFFFF0, 0},
        {"deflated, beyond 1032-fold", "'flare'", "ZIP_DEFLATED", -1, 0x10000000, 0},
        {"compressed data past the directory", "'flare'", "ZIP_STORED", 0x1000000, 0x1000000, 0},
        {"a megabyte of zeros, deflated", "bytes(1 << 20)", "ZIP_DEFLATED", -1, -1, 1 << 20},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(writeArchive(c.member, c.compression, c.compressed, c.uncompressed), 0) << c.what;
        ASSERT_EQ(archive.Open("lying.dat"), 1) << c.what;
        MemoryFile file = Load("flare.tga");
        EXPECT_EQ(file.size, c.size) << c.what;
        EXPECT_EQ(file.data != nullptr, c.size != 0) << c.what;
    }
}

// Python's zipfile writes an intact member and then the member under test, and
// damages the latter with a few byte writes. Python itself refuses every damaged
// one that it can read at all; LoadFile hands out nothing for it, and the intact
// member beside it still loads whole.
TEST_F(DataArchiveTest, DamagedMembersAreNotThere)
{
    const std::string write =
        "import random, struct, sys, zipfile\n"
        "damage = sys.argv[1]\n"
        "pick = random.Random(7).choice\n"
        "text = ''.join(pick('rust steam ') for _ in range(5000)).encode()\n"
        "if damage == 'bzip2':  # larger compressed: minizip's raw read would fill the whole size\n"
        "    text = random.Random(8).randbytes(5000)\n"
        "method = {'bzip2': zipfile.ZIP_BZIP2, 'crc': zipfile.ZIP_STORED, 'stored-sizes': zipfile.ZIP_STORED}.get(\n"
        "    damage, zipfile.ZIP_DEFLATED)\n"
        "z = zipfile.ZipFile('damaged.dat', 'w')\n"
        "z.writestr('whole.tga', text, zipfile.ZIP_DEFLATED)\n"
        "z.writestr('flare.tga', text, method)\n"
        "member = z.getinfo('flare.tga')\n"
        "z.close()\n"
        "data = bytearray(open('damaged.dat', 'rb').read())\n"
        "local = member.header_offset\n"
        "name_length, extra_length = struct.unpack_from('<HH', data, local + 26)\n"
        "start = local + 30 + name_length + extra_length\n"
        "entry = data.rfind(b'PK\\x01\\x02')\n"
        "if damage == 'crc':\n"
        "    data[start + 100] ^= 0x20\n"
        "if damage == 'deflate':\n"
        "    data[start + 200:start + 204] = b'\\xff\\xff\\xff\\xff'\n"
        "if damage == 'header':\n"
        "    struct.pack_into('<I', data, entry + 42, len(data) + 100)\n"
        "if damage == 'short':\n"
        "    for at in (local + 22, entry + 24):\n"
        "        struct.pack_into('<I', data, at, len(text) + 100)\n"
        "if damage == 'encrypted':\n"
        "    for at in (local + 6, entry + 8):\n"
        "        data[at] |= 1\n"
        "if damage == 'stored-sizes':\n"
        "    for at in (local + 18, entry + 20):\n"
        "        struct.pack_into('<I', data, at, len(text) + 4)\n"
        "open('damaged.dat', 'wb').write(data)\n"
        "open('whole.expected', 'wb').write(text)\n"
        "if damage not in ('bzip2', 'short'):\n"
        "    try:\n"
        "        refused = zipfile.ZipFile('damaged.dat').testzip() == 'flare.tga'\n"
        "    except Exception:\n"
        "        refused = True\n"
        "    sys.exit(0 if refused else 3)\n";
    struct Case {
        const char* damage;
        const char* what;
    } cases[] = {
        {"crc", "stored, one data byte changed: the CRC does not match"},
        {"deflate", "deflated, four bytes of its data overwritten"},
        {"header", "its local header past the end of the file"},
        {"bzip2", "bzip2, a method minizip would hand out raw"},
        {"short", "deflated, its sizes 100 bytes more than the data gives"},
        {"encrypted", "marked encrypted, its data plain: there is no password to read it with"},
        {"stored-sizes", "stored, its compressed size 4 bytes more than its size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(RunCommand("/usr/bin/python3 -c \"" + write + "\" " + c.damage), 0);
        ASSERT_EQ(archive.Open("damaged.dat"), 1);
        MemoryFile damaged = Load("flare.tga");
        EXPECT_EQ(damaged.size, 0);
        EXPECT_EQ(damaged.data, nullptr);
        MemoryFile whole = Load("whole.tga");
        EXPECT_EQ(Contents(whole), CommandOutput("cat whole.expected"));
    }
}

// A directory entry that does not read ends the directory there: the members
// after it are not found; those before it always are, also after a lookup of
// another name has run into the broken entry.
TEST_F(DataArchiveTest, ABrokenDirectoryEntryHidesOnlyTheMembersAfterIt)
{
    ASSERT_EQ(RunCommand("/usr/bin/python3 -c \""
                         "import zipfile\n"
                         "z = zipfile.ZipFile('broken.dat', 'w')\n"
                         "for name in ('flare.tga', 'broken.tga', 'after.tga'):\n"
                         "    z.writestr(name, name + ' bytes', zipfile.ZIP_DEFLATED)\n"
                         "z.close()\n"
                         "data = bytearray(open('broken.dat', 'rb').read())\n"
                         "second = data.find(b'PK\\x01\\x02', data.find(b'PK\\x01\\x02') + 4)\n"
                         "data[second + 3] = 0\n"
                         "open('broken.dat', 'wb').write(data)\""),
              0);
    ASSERT_EQ(archive.Open("broken.dat"), 1);
    EXPECT_EQ(Contents(Load("flare.tga")), "flare.tga bytes");
    for (const char* name : {"nowhere.tga", "broken.tga", "after.tga"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Load(name).size, 0);
        EXPECT_EQ(Contents(Load("FLARE.tga")), "flare.tga bytes");
    }
}

// Something that is not a regular file where a loose file is looked for is
// passed over, and the archive's member loads: a FIFO is never opened (that
// would wait for a writer; the watch lets such an open go on and tells), a
// folder never read.
TEST_F(DataArchiveTest, LooseNamesThatAreNotFilesArePassedOver)
{
    ASSERT_EQ(archive.Open("data/data.dat"), 1);
    struct Case {
        const char* make;
        const char* fifo;  // the FIFO it makes, if any
    } cases[] = {{"mkdir flare.tga", nullptr},
                 {"mkfifo flare.tga", "flare.tga"},
                 {"mkdir data/flare.tga", nullptr},
                 {"mkfifo data/flare.tga", "data/flare.tga"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.make);
        ASSERT_EQ(RunCommand(c.make), 0);
        if (c.fifo) {
            FifoWatch watch(c.fifo);
            EXPECT_EQ(Contents(Load("flare.tga")), "archive flare");
            EXPECT_FALSE(watch.Stop()) << "the FIFO was opened";
        } else {
            EXPECT_EQ(Contents(Load("flare.tga")), "archive flare");
        }
        ASSERT_EQ(RunCommand("rmdir flare.tga data/flare.tga 2>/dev/null; rm -f flare.tga data/flare.tga"), 0);
    }
}

// One file may hold a picture of the largest texture side as RGBA and its TGA
// header and footer (LargestUsableFile), and not a byte more: members and loose
// files above that are refused before anything is allocated for them.
TEST_F(DataArchiveTest, NoFileLargerThanTheBiggestTexture)
{
    const int side = 16;
    const int largest = (int)LargestUsableFile(side);
    EXPECT_EQ(largest, side * side * 4 + 1024);
    ASSERT_EQ(RunCommand("/usr/bin/python3 -c \""
                         "import zipfile\n"
                         "z = zipfile.ZipFile('sizes.dat', 'w')\n"
                         "for method, name in ((zipfile.ZIP_STORED, 'stored'), (zipfile.ZIP_DEFLATED, 'deflated')):\n"
                         "    z.writestr(name + '-fits.tga', bytes(range(256)) * 4 + bytes(" +
                             std::to_string(largest - 4 * 256) + "), method)\n"
                         "    z.writestr(name + '-over.tga', bytes(" + std::to_string(largest + 1) + "), method)\n"
                         "z.close()\""),
              0);
    ASSERT_EQ(RunCommand("truncate -s " + std::to_string(largest) + " data/loose-fits.tga && truncate -s " +
                         std::to_string(largest + 1) + " data/loose-over.tga"),
              0);
    ASSERT_EQ(archive.Open("sizes.dat"), 1);
    for (const char* kind : {"stored", "deflated", "loose"}) {
        SCOPED_TRACE(kind);
        MemoryFile fits = archive.LoadFile((std::string(kind) + "-fits.tga").c_str(), side);
        loaded.push_back(fits.data);
        EXPECT_EQ(fits.size, largest);
        EXPECT_NE(fits.data, nullptr);
        MemoryFile over = archive.LoadFile((std::string(kind) + "-over.tga").c_str(), side);
        loaded.push_back(over.data);
        EXPECT_EQ(over.size, 0);
        EXPECT_EQ(over.data, nullptr);
    }

    // Without a side, LoadFile asks the driver (llvmpipe: 16384, a 1 GiB picture).
    GLint driverSide = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &driverSide);
    ASSERT_GT(driverSide, 2048);
    ASSERT_EQ(RunCommand("truncate -s " + std::to_string(LargestUsableFile(2048) + 1) +
                         " data/loose-fits.tga && truncate -s " +
                         std::to_string(LargestUsableFile(driverSide) + 1) + " data/loose-over.tga"),
              0);
    EXPECT_EQ((size_t)Load("loose-fits.tga").size, LargestUsableFile(2048) + 1);
    MemoryFile over = Load("loose-over.tga");
    EXPECT_EQ(over.size, 0);
    EXPECT_EQ(over.data, nullptr);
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
