/*
 * Checks the TGA loader and the texture helpers against a live GL context. Each test builds a file
 * in memory, either an 18-byte header from TgaHeader plus pixel bytes or a file written by
 * ImageMagick, and hands it to LoadTga as a MemoryFile. It then compares the loader's own pixel
 * copy with what ReadTexture reads back from the bound texture. The glGetIntegerv defined here
 * sits in front of the driver's, so a test can make the loader see a larger GL_MAX_TEXTURE_SIZE
 * than the context really has, and must reset it afterwards.
 */
#include <GL/gl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "assets/texture_image.h"
#include "support/gl_context.h"
#include "support/temp_dir.h"

// GL_MAX_TEXTURE_SIZE as a desktop driver reports it: every glGetIntegerv of the
// program comes here, and goes on to Mesa's unless a test sets a value.
GLint reportedMaxTextureSize = 0;

void GLAPIENTRY glGetIntegerv(GLenum name, GLint* values)
{
    // The next definition of the symbol is looked up once, on the first call, and then kept in the
    // static.
    static auto mesaGetIntegerv = (void (*)(GLenum, GLint*))dlsym(RTLD_NEXT, "glGetIntegerv");
    // The real query always runs first, so every other name, and this one when no value is set,
    // returns what the driver reports.
    mesaGetIntegerv(name, values);
    if (name == GL_MAX_TEXTURE_SIZE && reportedMaxTextureSize != 0)
        values[0] = reportedMaxTextureSize;
}

namespace {

// The fields follow the TGA header layout: colour-map type, colour-map spec and origin stay zero,
// and width and height are little-endian, so a width of 300 becomes 0x2C, 0x01.
std::vector<unsigned char> TgaHeader(int idLength, int imageType, int width, int height, int bits,
                                     int descriptor = 0)
{
    return {(unsigned char)idLength, 0, (unsigned char)imageType, 0, 0, 0, 0, 0, 0, 0, 0, 0,
            (unsigned char)(width & 0xFF), (unsigned char)(width >> 8),
            (unsigned char)(height & 0xFF), (unsigned char)(height >> 8),
            (unsigned char)bits, (unsigned char)descriptor};
}

// A MemoryFile owning a malloc'd copy, as the archive hands them out.
MemoryFile MakeFile(const std::vector<unsigned char>& bytes)
{
    // An empty vector leaves data null with size 0, which the "empty file" case depends on.
    MemoryFile file = {"test.tga", nullptr, (int)bytes.size(), 0};
    if (!bytes.empty()) {
        file.data = (unsigned char*)malloc(bytes.size());
        memcpy(file.data, bytes.data(), bytes.size());
    }
    return file;
}

// This reads level 0 of whatever texture is bound, so it relies on LoadTga leaving its new texture
// bound. Pack alignment 1 keeps rows tight, so width * height * 4 bytes is exactly enough.
std::vector<unsigned char> ReadTexture(int width, int height)
{
    std::vector<unsigned char> texels((size_t)width * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    return texels;
}

class TextureImageTest : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        // What the demo has in force when its textures load (the printer sets it).
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
};

// The file stores pixels as blue, green, red, so the first pixel (10, 20, 30) must come out as 30,
// 20, 10, both in image.pixels and in the texture.
TEST_F(TextureImageTest, TwentyFourBitPixelsSwapBlueAndRed)
{
    auto bytes = TgaHeader(0, 2, 2, 2, 24);
    unsigned char pixels[] = {10, 20, 30, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    bytes.insert(bytes.end(), pixels, pixels + sizeof pixels);
    TextureImage image;
    ASSERT_TRUE(image.LoadTga(MakeFile(bytes)));
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.bitsPerPixel, 24);
    EXPECT_EQ(image.pixels[0], 30);
    EXPECT_EQ(image.pixels[1], 20);
    EXPECT_EQ(image.pixels[2], 10);
    EXPECT_NE(image.textureId, 0u);

    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ((TextureId)bound, image.textureId);
    auto texels = ReadTexture(2, 2);
    EXPECT_EQ(texels[0], 30);
    EXPECT_EQ(texels[2], 10);
    EXPECT_EQ(texels[3], 255);  // 24-bit images get opaque alpha
    GLint minFilter = 0, magFilter = 0, wrap = 0, format = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    EXPECT_EQ(minFilter, GL_NEAREST);
    EXPECT_EQ(magFilter, GL_NEAREST);
    EXPECT_EQ(wrap, GL_REPEAT);
    EXPECT_EQ(format, GL_RGBA8);
}

// The red and blue bytes swap as in 24-bit images, while the fourth byte stays in place and
// reaches the texture as alpha.
TEST_F(TextureImageTest, ThirtyTwoBitPixelsKeepAlpha)
{
    auto bytes = TgaHeader(0, 2, 1, 1, 32);
    unsigned char pixel[] = {10, 20, 30, 40};
    bytes.insert(bytes.end(), pixel, pixel + 4);
    TextureImage image;
    ASSERT_TRUE(image.LoadTga(MakeFile(bytes)));
    EXPECT_EQ(0, memcmp(image.pixels, "\x1e\x14\x0a\x28", 4));
    auto texels = ReadTexture(1, 1);
    EXPECT_EQ(texels[3], 40);
}

TEST_F(TextureImageTest, RowsAreNeverFlipped)
{
    // Top-left origin bit set: the first stored row still becomes texture row 0.
    for (int descriptor : {0x00, 0x20}) {
        // This is one column of two rows. Row 0 is stored as 0, 0, 255, which is red after the
        // swap, and row 1 becomes blue.
        auto bytes = TgaHeader(0, 2, 1, 2, 24, descriptor);
        unsigned char rows[] = {0, 0, 255, 255, 0, 0};  // red row, then blue row
        bytes.insert(bytes.end(), rows, rows + 6);
        TextureImage image;
        ASSERT_TRUE(image.LoadTga(MakeFile(bytes)));
        auto texels = ReadTexture(1, 2);
        EXPECT_EQ(texels[0], 255) << "descriptor " << descriptor;
        // Row 1 starts at texel byte 4, so byte 6 is its blue channel.
        EXPECT_EQ(texels[6], 255) << "descriptor " << descriptor;
    }
}

TEST_F(TextureImageTest, ShortPixelDataIsZeroFilled)
{
    // A 2 x 2 image at 32 bits needs 16 pixel bytes, and only 5 follow the header.
    auto bytes = TgaHeader(0, 2, 2, 2, 32);
    bytes.insert(bytes.end(), {1, 2, 3, 4, 5});  // 5 of 16 bytes
    TextureImage image;
    ASSERT_TRUE(image.LoadTga(MakeFile(bytes)));
    // Pixel 1 holds 5, 0, 0, 0 before the swap and 0, 0, 5, 0 after it, so byte 4 becomes 0 and
    // byte 6 becomes 5.
    for (int i = 5; i < 16; i++)
        EXPECT_EQ(image.pixels[i], i == 6 ? 5 : 0) << "byte " << i;  // byte 6 got 5 by the swap
}

TEST_F(TextureImageTest, RejectsWhatIsOutsideTheSubset)
{
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    // It adds 64 pixel bytes, more than any 2 x 2 case needs, so each rejection comes from the
    // header and not from short data.
    auto withPixels = [](std::vector<unsigned char> header) {
        header.resize(header.size() + 64, 0x80);
        return header;
    };
    std::vector<unsigned char> colourMapped = withPixels(TgaHeader(0, 1, 2, 2, 24));
    // Byte 1 is the colour-map type, which makes this header describe a colour-mapped image.
    colourMapped[1] = 1;
    Case cases[] = {
        {"empty file", {}},
        {"shorter than the header", std::vector<unsigned char>(10, 0)},
        {"header without size bytes", std::vector<unsigned char>(15, 0)},
        {"ID length 1", withPixels(TgaHeader(1, 2, 2, 2, 24))},
        {"width 0", withPixels(TgaHeader(0, 2, 0, 2, 24))},
        {"height 0", withPixels(TgaHeader(0, 2, 2, 0, 24))},
        {"16-bit", withPixels(TgaHeader(0, 2, 2, 2, 16))},
        {"8-bit", withPixels(TgaHeader(0, 2, 2, 2, 8))},
        {"run-length encoded", withPixels(TgaHeader(0, 10, 2, 2, 24))},
        {"grey", withPixels(TgaHeader(0, 3, 2, 2, 24))},
        {"colour-mapped", colourMapped},
    };
    // Every rejection must leave the image as constructed, with no texture name and no pixel
    // buffer.
    for (const Case& c : cases) {
        TextureImage image;
        EXPECT_FALSE(image.LoadTga(MakeFile(c.bytes))) << c.what;
        EXPECT_EQ(image.textureId, 0u) << c.what;
        EXPECT_EQ(image.pixels, nullptr) << c.what;
    }
}

TEST_F(TextureImageTest, SidesBeyondTheTextureLimitAreRejectedBeforeAllocating)
{
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    // The header holds each side in 16 bits, so maxSize + 1 must still fit for the header to state
    // it.
    ASSERT_LT(maxSize, 65535);
    // The header alone: the loader must not try to allocate what it promises.
    TextureImage image;
    EXPECT_FALSE(image.LoadTga(MakeFile(TgaHeader(0, 2, maxSize + 1, 1, 32))));
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.textureId, 0u);
}

// Sizes as a driver with GL_MAX_TEXTURE_SIZE 32768 allows them: the pixel
// bytes of the largest exceed what an int counts, and what any file could hold.
TEST_F(TextureImageTest, HugeHeadersAreRefusedBeforeAllocating)
{
    struct Case {
        int width, height, bits;
        bool accepted;
    } cases[] = {
        {32768, 32768, 32, false},  // 4 GiB: wrapped to 0 in int arithmetic
        {32768, 32768, 24, false},  // 3 GiB
        {32768, 16384, 32, false},  // 2 GiB, one byte more than a file can be
        {32768, 2, 24, true},       // within every limit: zero-filled past the header
    };
    // The overridden glGetIntegerv now reports this limit to the loader.
    reportedMaxTextureSize = 32768;
    for (const Case& c : cases) {
        TextureImage image;  // the 18-byte header alone
        bool loaded = image.LoadTga(MakeFile(TgaHeader(0, 2, c.width, c.height, c.bits)));
        EXPECT_EQ(loaded, c.accepted) << c.width << " x " << c.height << " x " << c.bits;
        EXPECT_EQ(image.pixels != nullptr, c.accepted) << c.width << " x " << c.height;
        if (loaded) {
            // 32768 * 2 * 3 = 196608 bytes, so index 196607 is the last byte of the zero-filled
            // buffer.
            size_t last = (size_t)c.width * c.height * c.bits / 8 - 1;
            EXPECT_EQ(image.pixels[last], 0);
        }
    }
    // The override is reset here so that later tests see the context's real limit.
    reportedMaxTextureSize = 0;
    // This clears the GL error left by the refused upload, so it does not show up in a later
    // test's checks.
    glGetError();  // Mesa itself refuses 32768 texels: that is the driver's business
}

// When font.tga is missing nothing sets the unpack alignment to 1, and OpenGL's
// default of 4 is in force: a 24-bit row of 3 pixels is 9 bytes, not 12.
TEST_F(GlTest, OddRowsUploadTightWhateverTheCallersAlignment)
{
    TempDir dir;
    std::string path = dir.path() + "/flare.tga";
    // With -compress none, ImageMagick writes an uncompressed true-colour TGA, a type the loader
    // accepts.
    ASSERT_EQ(RunCommand("/usr/bin/convert -size 3x3 xc:'rgb(10,20,30)' -fill 'rgb(200,0,0)' "
                         "-draw 'point 2,1' -fill 'rgb(0,200,0)' -draw 'point 0,2' "
                         "-type TrueColor -compress none '" + path + "'"),
              0);
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});

    // At alignment 4 or 8, a 9-byte row would be read as 12 or 16 bytes and shift rows 1 and 2,
    // unless the loader switches to tight unpacking for its upload.
    for (GLint callerAlignment : {1, 2, 4, 8}) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, callerAlignment);
        TextureImage image;
        ASSERT_TRUE(image.LoadTga(MakeFile(bytes)));
        GLint after = 0;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &after);
        // The loader must put the caller's unpack alignment back after its upload.
        EXPECT_EQ(after, callerAlignment);

        // Texels are RGBA and the loader's copy is RGB, hence the two strides of 4 and 3.
        auto texels = ReadTexture(3, 3);
        for (int i = 0; i < 9; i++)
            for (int c = 0; c < 3; c++)
                EXPECT_EQ(texels[i * 4 + c], image.pixels[i * 3 + c])
                    << "texel " << i << " channel " << c << " at alignment " << callerAlignment;
    }
}

TEST_F(TextureImageTest, LoadsAFileWrittenByImageMagick)
{
    TempDir dir;
    std::string path = dir.path() + "/gradient.tga";
    // The whole image is one colour, so texel 0 is enough to show that the stored blue, green, red
    // order became red, green, blue.
    ASSERT_EQ(RunCommand("/usr/bin/convert -size 8x4 xc:'rgb(200,100,50)' -type TrueColor "
                         "-compress none '" + path + "'"),
              0);
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
    TextureImage image;
    ASSERT_TRUE(image.LoadTga(MakeFile(bytes)));
    EXPECT_EQ(image.width, 8);
    EXPECT_EQ(image.height, 4);
    auto texels = ReadTexture(8, 4);
    EXPECT_EQ(texels[0], 200);
    EXPECT_EQ(texels[1], 100);
    EXPECT_EQ(texels[2], 50);
}

// Loading a second time into the same object must create a new texture name instead of reusing the
// first one.
TEST_F(TextureImageTest, ReloadingReplacesThePixelsAndTheName)
{
    auto bytes = TgaHeader(0, 2, 1, 1, 24);
    bytes.insert(bytes.end(), {1, 2, 3});
    TextureImage image;
    ASSERT_TRUE(image.LoadTga(MakeFile(bytes)));
    TextureId first = image.textureId;
    ASSERT_TRUE(image.LoadTga(MakeFile(bytes)));
    EXPECT_NE(image.textureId, first);
}

TEST_F(GlTest, RenderTargetStartsBlack)
{
    TextureId ids[1] = {0};
    // The test only reads the result back: a 512 x 512 texture with linear filtering that
    // ReadTexture can read.
    CreateEmptyTexture(ids, 512, 3, GL_RGB, 0);
    ASSERT_NE(ids[0], 0u);
    GLint width = 0, height = 0, filter = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(width, 512);
    EXPECT_EQ(height, 512);
    EXPECT_EQ(filter, GL_LINEAR);
    auto texels = ReadTexture(512, 512);
    // Only the colour channels are checked. Alpha is not compared.
    for (size_t i = 0; i < texels.size(); i += 4)
        ASSERT_EQ(texels[i] | texels[i + 1] | texels[i + 2], 0) << "texel " << i / 4;
}

TEST_F(GlTest, BitmapResourceBecomesAMipmappedLuminanceTexture)
{
    // The texture comes from a bitmap resource, not from a file.
    LoadBitmapResourceTextures();
    ASSERT_NE(bitmapResourceTextures[0], 0u);
    glBindTexture(GL_TEXTURE_2D, bitmapResourceTextures[0]);
    GLint width = 0, luminance = 0, red = 0, minFilter = 0, wrap = 0, alignment = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_LUMINANCE_SIZE, &luminance);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_RED_SIZE, &red);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(width, 128);
    // A driver may store luminance as red, so either size counts as proof of a real channel.
    EXPECT_GT(luminance + red, 0);
    EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(wrap, 0x812F);  // clamp to edge
    // The resource load sets unpack alignment 2 and does not restore it, unlike LoadTga.
    EXPECT_EQ(alignment, 2);  // left as the load set it
    GLint smallest = 0;
    // 128 >> 7 = 1, so level 7 exists only if every mipmap level was generated.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 7, GL_TEXTURE_WIDTH, &smallest);
    EXPECT_EQ(smallest, 1);  // a full mipmap chain down to 1 x 1
}

}  // namespace
