// The generated pictures, archive, font atlas and butterfly bitmap, checked with
// other tools' readers (Python's zipfile and PIL, ImageMagick) where they exist.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "assetgen.h"
#include "pictures.h"
#include "platform/linux/resources.h"
#include "support/temp_dir.h"

namespace {

const std::string runtimeDir = OSTRAVEN_RUNTIME_DIR;
const std::string generatedDir = OSTRAVEN_BINARY_DIR "/generated";

std::vector<unsigned char> ReadBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

const char* const memberNames[21] = {
    "flare.tga",    "korlot.tga",       "white.tga",      "goo2.tga",   "SHtex.tga",   "powerline.tga",
    "powerline2.tga", "wall2.tga",      "soluette.tga",   "metatexjalla.tga", "powerline3.tga", "gogo.tga",
    "farm.tga",     "factory.tga",      "powerline5.tga", "K.tga",      "O.tga",       "R.tga",
    "L.tga",        "O2.tga",           "T.tga"};

}  // namespace

// Python's zipfile lists exactly the 21 members, reads each (CRC checked), and PIL
// opens each as a TGA of the accepted subset with power-of-two sides.
TEST(DataArchive, PythonReadsEveryMemberAsAnAcceptedTga)
{
    std::string script = R"PY(
import sys, zipfile, io
from PIL import Image
z = zipfile.ZipFile(sys.argv[1])
methods = set()
for info in z.infolist():
    data = z.read(info.filename)
    methods.add(info.compress_type)
    w, h, depth, descriptor = data[12] | data[13] << 8, data[14] | data[15] << 8, data[16], data[17]
    problems = []
    if data[0] != 0: problems.append('id length')
    if data[1] != 0 or data[2] != 2: problems.append('not uncompressed true colour')
    if depth not in (24, 32): problems.append('depth')
    if descriptor & 0x20: problems.append('top-left origin')
    if w & (w - 1) or h & (h - 1): problems.append('side not a power of two')
    if len(data) != 18 + w * h * depth // 8: problems.append('size')
    image = Image.open(io.BytesIO(data))
    image.load()
    if image.format != 'TGA' or image.size != (w, h): problems.append('PIL')
    print(info.filename, 'ok' if not problems else ','.join(problems))
print('methods', sorted(methods))
)PY";
    TempDir dir;
    std::ofstream(dir.path() + "/check.py") << script;
    int status;
    std::string out = CommandOutput("/usr/bin/python3 " + dir.path() + "/check.py " + runtimeDir + "/data/data.dat", &status);
    ASSERT_EQ(status, 0) << out;
    std::string expected;
    for (const char* name : memberNames)
        expected += std::string(name) + " ok\n";
    expected += "methods [0, 8]\n";  // some stored, some deflated
    EXPECT_EQ(out, expected);
}

TEST(DataArchive, ImageMagickIdentifiesThePictures)
{
    TempDir dir;
    int status;
    CommandOutput("cd " + dir.path() + " && /usr/bin/python3 -c \"import zipfile; zipfile.ZipFile('" + runtimeDir +
            "/data/data.dat').extractall()\"",
        &status);
    ASSERT_EQ(status, 0);
    for (int i = 0; i < pictureFileCount; i++) {
        const PictureFile& file = pictureFiles[i];
        std::string out = CommandOutput("/usr/bin/identify -format '%m %w %h %z' " + dir.path() + "/" + file.name, &status);
        EXPECT_EQ(status, 0) << file.name;
        char expected[64];
        snprintf(expected, sizeof expected, "TGA %d %d 8", file.size, file.size);
        EXPECT_EQ(out, expected) << file.name;
    }
}

// Generating again gives the very bytes the build made.
TEST(GeneratedAssets, AreTheSameOnEveryRun)
{
    TempDir dir;
    mkdir((dir.path() + "/data").c_str(), 0755);
    ASSERT_TRUE(WritePictures(dir.path()));
    ASSERT_TRUE(WriteFontAtlas(dir.path() + "/font.tga"));
    ASSERT_TRUE(WriteResourceSource(dir.path() + "/resource_data.cpp"));
    ASSERT_TRUE(WriteMeshSource(dir.path() + "/mesh_tables.cpp"));
    EXPECT_EQ(ReadBytes(dir.path() + "/data/data.dat"), ReadBytes(runtimeDir + "/data/data.dat"));
    EXPECT_EQ(ReadBytes(dir.path() + "/font.tga"), ReadBytes(runtimeDir + "/font.tga"));
    EXPECT_EQ(ReadBytes(dir.path() + "/resource_data.cpp"), ReadBytes(generatedDir + "/resource_data.cpp"));
    EXPECT_EQ(ReadBytes(dir.path() + "/mesh_tables.cpp"), ReadBytes(generatedDir + "/mesh_tables.cpp"));
}

// ---- pictures drawn for their use -------------------------------------------------

namespace {

Picture Draw(const char* name)
{
    for (int i = 0; i < pictureFileCount; i++)
        if (std::string(pictureFiles[i].name) == name)
            return DrawPictureFile(pictureFiles[i]);
    ADD_FAILURE() << name;
    return NewPicture(1, 1, Rgb(0, 0, 0));
}

float Difference(const Colour& a, const Colour& b)
{
    return std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b);
}

// Mean change across the wrap-around seam, against the mean change between
// neighbouring columns (or rows) inside the picture.
void ExpectSeamless(const char* name, bool acrossX, bool acrossY)
{
    Picture p = Draw(name);
    for (bool horizontal : {true, false}) {
        if ((horizontal && !acrossX) || (!horizontal && !acrossY))
            continue;
        double seam = 0, inside = 0;
        int n = horizontal ? p.height : p.width, length = horizontal ? p.width : p.height;
        for (int i = 0; i < n; i++) {
            auto at = [&](int j) { return horizontal ? p.At(j, i) : p.At(i, j); };
            seam += Difference(at(length - 1), at(0));
            for (int j = 1; j < length; j++)
                inside += Difference(at(j - 1), at(j)) / (length - 1);
        }
        EXPECT_LE(seam, 2 * inside + 1e-3 * n) << name << (horizontal ? " left/right" : " top/bottom");
    }
}

}  // namespace

TEST(Pictures, RepeatingTexturesHaveNoSeam)
{
    ExpectSeamless("gogo.tga", true, true);        // wraps round the tunnel and streams along it
    ExpectSeamless("SHtex.tga", false, true);      // t runs 0..2 over the surface
    ExpectSeamless("wall2.tga", true, true);       // one panel after another
}

// The flare is added to the frame: the sprite's square must not show.
TEST(Pictures, FlareIsBrightInTheMiddleAndBlackAtTheEdges)
{
    Picture p = Draw("flare.tga");
    float edge = 0;
    for (int i = 0; i < p.width; i++)
        edge = std::max({edge, p.At(i, 0).r, p.At(i, p.height - 1).r, p.At(0, i).r, p.At(p.width - 1, i).r});
    EXPECT_LT(edge, 0.5f / 255);
    EXPECT_GT(p.At(p.width / 2, p.height / 2).r, 0.95f);
}

TEST(Pictures, WhiteIsWhite)
{
    for (const Colour& c : Draw("white.tga").pixels)
        ASSERT_TRUE(c.r == 1 && c.g == 1 && c.b == 1);
}

// Tiles at odd logo positions end upside down, so their letters are stored
// upside down: L's foot is at the top of its picture, K's ink is balanced.
TEST(Pictures, FlippedLetterTilesAreStoredUpsideDown)
{
    auto inkRow = [](const Picture& p, bool top) {
        // Mean brightness of the letter's ink in the upper or lower third.
        double sum = 0;
        for (int y = top ? p.height / 6 : p.height / 2; y < (top ? p.height / 2 : p.height * 5 / 6); y++)
            for (int x = p.width / 4; x < p.width * 3 / 4; x++)
                sum += p.At(x, y).g > 0.6f;
        return sum;
    };
    Picture l = Draw("L.tga"), t = Draw("T.tga");
    // L upright has its wide foot low; flipped, high. T flipped has its bar low.
    EXPECT_GT(inkRow(l, true), inkRow(l, false));
    EXPECT_GT(inkRow(t, false), inkRow(t, true));
}

// ---- font atlas ---------------------------------------------------------------------

// The printer puts character c's cell at u = (c mod 16) / 16, v = 1 - (c div 16 + 1) / 16,
// with v = 0 the first stored row. Printable characters have ink there, the
// others none, and '_' sits low in its cell while '^' sits high.
TEST(FontAtlas, GlyphsLandInThePrintersCells)
{
    std::vector<unsigned char> tga = ReadBytes(runtimeDir + "/font.tga");
    ASSERT_EQ(tga.size(), 18u + 256 * 256);
    EXPECT_EQ(tga[2], 3);  // grey
    EXPECT_EQ(tga[12] | tga[13] << 8, 256);
    EXPECT_EQ(tga[14] | tga[15] << 8, 256);
    EXPECT_EQ(tga[16], 8);
    const unsigned char* stored = tga.data() + 18;  // row 0 = v 0
    auto ink = [&](int c, int fromRow, int toRow) {
        int u = (c % 16) * 16, v = int((1 - (c / 16 + 1) / 16.0) * 256);
        int sum = 0;
        for (int row = v + fromRow; row < v + toRow; row++)
            for (int x = u; x < u + 16; x++)
                sum += stored[row * 256 + x];
        return sum;
    };
    for (int c = 0; c < 256; c++) {
        bool printable = (c > 32 && c < 127) || c > 160;
        if (printable)
            EXPECT_GT(ink(c, 0, 16), 0) << "code " << c;
        else
            EXPECT_EQ(ink(c, 0, 16), 0) << "code " << c;
    }
    EXPECT_GT(ink('_', 0, 8), 10 * ink('_', 8, 16));
    EXPECT_GT(ink('^', 8, 16), 10 * ink('^', 0, 8));
}

// ---- butterfly ----------------------------------------------------------------------

TEST(ButterflyBitmap, IsResource105As128By128BottomUp24BitBitmap)
{
    ASSERT_EQ(embeddedResourceCount, 1);
    const EmbeddedResource& r = embeddedResources[0];
    EXPECT_EQ(r.id, 105);
    ASSERT_EQ(r.size, 14u + 40 + 128 * 128 * 3);
    auto u32 = [&](int at) { return r.bytes[at] | r.bytes[at + 1] << 8 | r.bytes[at + 2] << 16 | unsigned(r.bytes[at + 3]) << 24; };
    EXPECT_EQ(r.bytes[0], 'B');
    EXPECT_EQ(r.bytes[1], 'M');
    EXPECT_EQ(u32(2), r.size);
    EXPECT_EQ(u32(10), 54u);
    EXPECT_EQ(u32(14), 40u);
    EXPECT_EQ(int(u32(18)), 128);
    EXPECT_EQ(int(u32(22)), 128);  // positive: rows bottom to top
    EXPECT_EQ(r.bytes[28], 24);
    EXPECT_EQ(u32(30), 0u);

    // PIL reads it as a 128 x 128 RGB bitmap.
    TempDir dir;
    std::ofstream(dir.path() + "/b.bmp", std::ios::binary).write(reinterpret_cast<const char*>(r.bytes), r.size);
    int status;
    std::string out = CommandOutput("/usr/bin/python3 -c \"from PIL import Image; i = Image.open('" + dir.path() +
                              "/b.bmp'); print(i.format, i.size, i.mode)\"",
                          &status);
    EXPECT_EQ(out, "BMP (128, 128) RGB\n");
}

// The Windows build compiles butterfly.bmp with its resource compiler: it must be
// the very bitmap the Linux build embeds.
TEST(ButterflyBitmap, TheResourceCompilersFileIsTheEmbeddedBitmap)
{
    TempDir dir;
    ASSERT_TRUE(WriteResourceBitmap(dir.path() + "/butterfly.bmp"));
    const EmbeddedResource& r = embeddedResources[0];
    EXPECT_EQ(ReadBytes(dir.path() + "/butterfly.bmp"), std::vector<unsigned char>(r.bytes, r.bytes + r.size));
    EXPECT_EQ(ReadBytes(dir.path() + "/butterfly.bmp"), ReadBytes(generatedDir + "/butterfly.bmp"));
}

// Red is the brightness: black background, the body on the diagonal from the
// bottom-left to the top-right corner, wings towards the other two corners.
TEST(ButterflyBitmap, BodyOnTheFoldAndWingsInTheFreeCorners)
{
    const unsigned char* pixels = embeddedResources[0].bytes + 54;
    auto red = [&](int x, int yFromBottom) { return pixels[(yFromBottom * 128 + x) * 3 + 2]; };
    for (int i = 0; i < 128; i++) {
        EXPECT_EQ(red(i, 0), 0);
        EXPECT_EQ(red(i, 127), 0);
        EXPECT_EQ(red(0, i), 0);
        EXPECT_EQ(red(127, i), 0);
    }
    for (int i = 40; i < 88; i++)
        EXPECT_GT(red(i, i), 60) << "body at " << i;
    // Wings: along the other diagonal, a third of the way from the centre to each free corner.
    EXPECT_GT(red(42, 86), 150);  // towards top-left (bottom-up row 86)
    EXPECT_GT(red(86, 42), 150);  // towards bottom-right
    // Off the fold the bottom-left and top-right corners stay dark.
    EXPECT_EQ(red(6, 6), 0);
    EXPECT_EQ(red(121, 121), 0);
}

TEST(ContactSheet, IsAPngThatPilOpens)
{
    TempDir dir;
    ASSERT_TRUE(WriteContactSheet(dir.path() + "/sheet.png"));
    int status;
    std::string out = CommandOutput("/usr/bin/python3 -c \"from PIL import Image; i = Image.open('" + dir.path() +
                              "/sheet.png'); i.load(); print(i.format, i.mode)\"",
                          &status);
    EXPECT_EQ(out, "PNG RGB\n");
}
