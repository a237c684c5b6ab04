/*
 * Checks the text printer through OpenGL feedback and GL queries, using atlas images made in a
 * build-tree folder by ImageMagick's convert or by a Python one-liner. Printing tests load a white
 * 256 × 256 atlas in SetUp and run PrintText inside CaptureFeedback. Each pair of feedback
 * triangles is rebuilt into a Quad, whose position, shear, colour and atlas cell are compared with
 * an expected layout. Other printing tests read the scissor box, framebuffer pixels or a snapshot
 * of GL state taken around a print. The atlas-reader tests start with no atlas loaded and compare
 * LoadPrinterFont's result codes, the uploaded texture and its parameters against files made for
 * each case.
 */
#include "text/printer.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/feedback_capture.h"
#include "support/fifo_watch.h"
#include "support/gl_context.h"
#include "support/temp_dir.h"

namespace {

// Returns the folder for generated images. It runs mkdir -p on every call, so any helper can write
// there first and an existing folder is kept.
std::string FixtureDir()
{
    std::string dir = OSTRAVEN_BINARY_DIR "/test-printer";
    EXPECT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
    return dir;
}

// ImageMagick's convert, by its system path (another convert may come first on PATH).
std::string Convert(const std::string& arguments, const std::string& file)
{
    // The image is written to the fixture folder under file's name. A failing command is recorded,
    // but the path is still returned, so the case fails later at the load rather than here.
    std::string path = FixtureDir() + "/" + file;
    std::string command = "/usr/bin/convert " + arguments + " '" + path + "'";
    EXPECT_EQ(system(command.c_str()), 0) << command;
    return path;
}

// Runs script through python3 -c inside double quotes, with the output path as argv[1]. The script
// can therefore hold only single quotes, as header16 does.
std::string Python(const std::string& script, const std::string& file)
{
    std::string path = FixtureDir() + "/" + file;
    std::string command = "/usr/bin/python3 -c \"" + script + "\" '" + path + "'";
    EXPECT_EQ(system(command.c_str()), 0) << command;
    return path;
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector.
std::vector<unsigned char> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// One printed character cell, rebuilt from the two triangles Mesa reports.
struct Quad {
    int code;          // atlas cell, from the texture coordinates
    float x, y;        // lower-left corner
    float topShift;    // how far the top edge lies right of the bottom edge
    float width, height;
    float colour[4];
    // Texture bounds over all six vertices; u0, v0 is the cell's lower-left corner in the atlas.
    float u0, v0, u1, v1;
};

// Treats feedback items 0–1, 2–3 and so on as the two triangles of one cell, and leaves out an odd
// last item. For each pair, the lowest y marks the bottom edge, whose vertices give x and width.
// The leftmost of the remaining vertices gives the top-left corner, so an upright cell has
// topShift 0 and a sheared one has its shift.
std::vector<Quad> Quads(const std::vector<FeedbackItem>& items)
{
    std::vector<Quad> quads;
    for (size_t i = 0; i + 1 < items.size(); i += 2) {
        std::vector<FeedbackPoint> v = items[i].vertices;
        v.insert(v.end(), items[i + 1].vertices.begin(), items[i + 1].vertices.end());
        for (auto& p : v) {  // window coordinates carry float noise from the projection
            // Rounding to 1/100 pixel lets the exact test y == minY below, and the EXPECT_EQ on
            // positions, hold despite float noise.
            p.x = std::round(p.x * 100) / 100;
            p.y = std::round(p.y * 100) / 100;
        }
        // Sentinels far outside any window or texture coordinate, so the first vertex replaces
        // them.
        float minY = 1e9, maxY = -1e9, bottomX = 1e9, bottomRight = -1e9, topX = 1e9;
        Quad q{};
        q.u0 = q.v0 = 1e9;
        q.u1 = q.v1 = -1e9;
        for (const auto& p : v) {
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
            q.u0 = std::min(q.u0, p.texture[0]);
            q.v0 = std::min(q.v0, p.texture[1]);
            q.u1 = std::max(q.u1, p.texture[0]);
            q.v1 = std::max(q.v1, p.texture[1]);
        }
        for (const auto& p : v) {
            // The bottom edge is whichever vertices share the lowest y exactly; every other vertex
            // counts as top.
            if (p.y == minY) {
                bottomX = std::min(bottomX, p.x);
                bottomRight = std::max(bottomRight, p.x);
            } else {
                topX = std::min(topX, p.x);
            }
        }
        q.x = bottomX;
        q.y = minY;
        q.topShift = topX - bottomX;
        q.width = bottomRight - bottomX;
        q.height = maxY - minY;
        // Colour comes from the first vertex; each case here gives one colour per cell.
        std::copy(v[0].colour, v[0].colour + 4, q.colour);
        // The cell number comes from the lower-left texture coordinate. For 'A' (65), u0 = 1/16
        // gives column 1 and v0 = 11/16 gives row 15 - 11 = 4, so the code is 4 × 16 + 1 = 65;
        // lround absorbs float error in the coordinates.
        int column = (int)std::lround(q.u0 * 16);
        int row = 15 - (int)std::lround(q.v0 * 16);
        q.code = row * 16 + column;
        quads.push_back(q);
    }
    return quads;
}

// Runs print under feedback capture and checks that every item is a polygon and that the items
// come in pairs, then rebuilds the quads.
template <typename Print>
std::vector<Quad> PrintedQuads(Print print)
{
    auto items = CaptureFeedback(print);
    for (const auto& item : items)
        EXPECT_EQ(item.kind, (GLenum)GL_POLYGON_TOKEN);
    EXPECT_EQ(items.size() % 2, 0u);
    return Quads(items);
}

// Returns x, y, width and height of the current scissor box, which a print leaves set.
std::vector<GLint> ScissorBox()
{
    std::vector<GLint> box(4);
    glGetIntegerv(GL_SCISSOR_BOX, box.data());
    return box;
}

// A 256 x 256 opaque 8-bit atlas written by ImageMagick.
class Printer : public GlTest {
protected:
    // A uniform white atlas covers every cell fully, so the framebuffer test sees the full print
    // colour inside a cell.
    void SetUp() override
    {
        GlTest::SetUp();
        std::string atlas = Convert("-size 256x256 xc:white -depth 8 -type Grayscale -compress None",
                                    "opaque-atlas.tga");
        ASSERT_EQ(LoadPrinterFont(atlas.c_str()), 1);
    }
};

}  // namespace

// An empty string still leaves a one-line scissor box of zero width at the print position. Scissor
// testing is turned back off and the atlas stays bound.
TEST_F(Printer, EmptyTextDrawsNothingButSetsTheScissorBox)
{
    auto quads = PrintedQuads([] { PrintText(10, 20, ""); });
    EXPECT_TRUE(quads.empty());
    EXPECT_EQ(ScissorBox(), (std::vector<GLint>{10, 20, 0, 12}));
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    GLint bound;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ((GLuint)bound, fontTexture);
}

// Cells advance by 12. A tab moves B to x 82, six cells after A. A newline drops 12 to y 8 and
// returns to the print's x. \b+ draws each glyph twice, the second copy 1 pixel to the right. \i+
// shifts a cell's top 8 pixels right. An unknown code such as \q prints literally, and a trailing
// backslash prints nothing. Bytes from 0x80 up select the cells with the same number.
TEST_F(Printer, LayoutPlacesCellsAndStyleCodes)
{
    struct Expected {
        int code;
        float x, y, topShift;
    };
    // In every case the scissor width is 12 per character of the string, codes and newlines
    // included, and four times that when the string holds a tab (3 × 12 × 4 = 144 for "A\tB"). The
    // height is 12 per line, and y drops to the bottom of the last line.
    struct Case {
        const char* text;
        int x, y;
        std::vector<Expected> cells;
        std::vector<GLint> scissor;
        int viewportX = 0;
    } cases[] = {
        {"AB", 10, 20, {{'A', 10, 20, 0}, {'B', 22, 20, 0}}, {10, 20, 24, 12}},
        {"A\tB", 10, 20, {{'A', 10, 20, 0}, {'B', 82, 20, 0}}, {10, 20, 144, 12}},
        {"A\nB", 10, 20, {{'A', 10, 20, 0}, {'B', 10, 8, 0}}, {10, 8, 36, 24}},
        {"\\b+A\\b-B", 10, 20, {{'A', 10, 20, 0}, {'A', 11, 20, 0}, {'B', 22, 20, 0}}, {10, 20, 96, 12}},
        {"\\i+A\\i-B", 10, 20, {{'A', 10, 20, 8}, {'B', 22, 20, 0}}, {10, 20, 96, 12}},
        {"\\qB", 10, 20, {{'\\', 10, 20, 0}, {'q', 22, 20, 0}, {'B', 34, 20, 0}}, {10, 20, 36, 12}},
        {"A\\", 10, 20, {{'A', 10, 20, 0}}, {10, 20, 24, 12}},
        // The right edge is viewport x + width = 400 here, while the projection spans 0..800
        // (so feedback clips nothing); glyph x in window coordinates is then x - 400.
        {"AB\nC", 390, 20, {{'A', -10, 20, 0}}, {390, 8, 48, 24}, -400},  // B would start past 400
        {"AB\nC", 388, 20, {{'A', -12, 20, 0}, {'B', 0, 20, 0}}, {388, 8, 48, 24}, -400},
        {"\xC1\x80\xFF", 0, 0, {{0xC1, 0, 0, 0}, {0x80, 12, 0, 0}, {0xFF, 24, 0, 0}}, {0, 0, 36, 12}},
    };
    // In neither right-edge case is C on the second line drawn, though both scissor boxes still
    // span two lines.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The viewport is set again for each case, so one case's offset does not carry into the
        // next.
        glViewport(c.viewportX, 0, 800, 600);
        // Passing the text through "%s" keeps its backslashes and percent-free bytes out of the
        // format step.
        auto quads = PrintedQuads([&] { PrintText(c.x, c.y, "%s", c.text); });
        ASSERT_EQ(quads.size(), c.cells.size());
        for (size_t i = 0; i < quads.size(); i++) {
            const Quad& q = quads[i];
            EXPECT_EQ(q.code, c.cells[i].code);
            EXPECT_EQ(q.x, c.cells[i].x);
            EXPECT_EQ(q.y, c.cells[i].y);
            EXPECT_EQ(q.topShift, c.cells[i].topShift);
            EXPECT_EQ(q.width, 12);
            EXPECT_EQ(q.height, 12);
            // Cell c sits in column c mod 16, row c div 16 counted from v = 1 down.
            EXPECT_FLOAT_EQ(q.u0, (q.code % 16) / 16.0f);
            EXPECT_FLOAT_EQ(q.v0, 1 - (q.code / 16 + 1) / 16.0f);
            EXPECT_FLOAT_EQ(q.u1 - q.u0, 1 / 16.0f);
            EXPECT_FLOAT_EQ(q.v1 - q.v0, 1 / 16.0f);
        }
        EXPECT_EQ(ScissorBox(), c.scissor);
    }
}

TEST_F(Printer, ColourCodesLastUntilTheEndOfThePrint)
{
    // \c(r g b) sets that colour with alpha 1, and \a(r g b a) also sets alpha; each value is
    // divided by 255, so 128 becomes about 0.502. A colour holds for every later cell of the same
    // print.
    auto quads = PrintedQuads([] { PrintText(0, 0, "\\c(255 0 0)AB\\a(0 255 0 128)C"); });
    ASSERT_EQ(quads.size(), 3u);
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 128 / 255.0f};
    for (int i = 0; i < 4; i++) {
        EXPECT_FLOAT_EQ(quads[0].colour[i], red[i]);
        EXPECT_FLOAT_EQ(quads[1].colour[i], red[i]);
        EXPECT_FLOAT_EQ(quads[2].colour[i], green[i]);
    }
    EXPECT_EQ(quads[1].x, 12) << "codes take no room";

    // The next print starts from the default style again: white, plain, upright.
    PrintedQuads([] { PrintText(0, 0, "\\b+\\i+\\c(0 0 255)A"); });
    quads = PrintedQuads([] { PrintText(0, 0, "A"); });
    // A single quad also shows that bold is off, since bold draws two.
    ASSERT_EQ(quads.size(), 1u);
    for (int i = 0; i < 4; i++)
        EXPECT_FLOAT_EQ(quads[0].colour[i], 1);
    EXPECT_EQ(quads[0].topShift, 0);
}

TEST_F(Printer, FormattedTextIsCutAt1023Characters)
{
    glViewport(0, 0, 16384, 600);  // wide enough that the right edge does not stop it first
    std::string text(1100, 'W');
    auto quads = PrintedQuads([&] { PrintText(0, 0, "%s", text.c_str()); });
    // The 1100 characters format down to 1023, giving 1023 cells and a scissor width of 1023 × 12
    // = 12276, which lies inside the 16384-pixel viewport.
    EXPECT_EQ(quads.size(), 1023u);
    EXPECT_EQ(ScissorBox(), (std::vector<GLint>{0, 0, 1023 * 12, 12}));
}

TEST_F(Printer, ColouredGlyphsReachTheFramebuffer)
{
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    PrintText(100, 100, "\\c(255 0 0)A");
    // The A cell spans x 100 to 112, so pixel 106 is inside it and 120 is outside. Over the black
    // clear, the white atlas leaves full red inside.
    auto inside = ReadPixelsRgba(106, 106, 1, 1);
    auto outside = ReadPixelsRgba(120, 106, 1, 1);
    EXPECT_EQ(inside[0], 255);
    EXPECT_EQ(inside[1], 0);
    EXPECT_EQ(outside[0], 0);
}

// Everything printing changes is put back, except the atlas binding, the
// current colour and the scissor box (and the current texture coordinate,
// which every immediate-mode vertex sets).
TEST_F(Printer, GlStateIsRestoredAfterAPrint)
{
    // A snapshot of every setting the print is expected to put back; the scissor box is left out
    // because a print replaces it.
    struct State {
        GLint polygonMode[2];
        GLboolean texture2d, depthTest, lighting, scissorTest, blend;
        GLint matrixMode, blendSrc, blendDst;
        GLint projectionDepth, modelviewDepth;
        GLfloat projection[16], modelview[16];
        GLint viewport[4];
        bool operator==(const State& o) const { return memcmp(this, &o, sizeof o) == 0; }
    };
    auto read = [] {
        State s;
        // Zeroing first makes padding bytes equal in both snapshots, since operator== compares raw
        // memory with memcmp.
        memset(&s, 0, sizeof s);
        glGetIntegerv(GL_POLYGON_MODE, s.polygonMode);
        s.texture2d = glIsEnabled(GL_TEXTURE_2D);
        s.depthTest = glIsEnabled(GL_DEPTH_TEST);
        s.lighting = glIsEnabled(GL_LIGHTING);
        s.scissorTest = glIsEnabled(GL_SCISSOR_TEST);
        s.blend = glIsEnabled(GL_BLEND);
        glGetIntegerv(GL_MATRIX_MODE, &s.matrixMode);
        glGetIntegerv(GL_BLEND_SRC, &s.blendSrc);
        glGetIntegerv(GL_BLEND_DST, &s.blendDst);
        glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &s.projectionDepth);
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &s.modelviewDepth);
        glGetFloatv(GL_PROJECTION_MATRIX, s.projection);
        glGetFloatv(GL_MODELVIEW_MATRIX, s.modelview);
        glGetIntegerv(GL_VIEWPORT, s.viewport);
        return s;
    };
    // Puts every tracked setting into one of two distinct states. The final matrix mode, texture
    // or projection but never modelview, checks that the mode itself is restored.
    auto setAll = [](bool on) {
        glPolygonMode(GL_FRONT, on ? GL_LINE : GL_FILL);
        glPolygonMode(GL_BACK, on ? GL_POINT : GL_FILL);
        for (GLenum cap : {GL_TEXTURE_2D, GL_DEPTH_TEST, GL_LIGHTING, GL_SCISSOR_TEST, GL_BLEND})
            on ? glEnable(cap) : glDisable(cap);
        glBlendFunc(on ? GL_DST_COLOR : GL_ONE, on ? GL_SRC_ALPHA : GL_ZERO);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(-1, 1, -1, 1, 1, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(1, 2, 3);
        glMatrixMode(on ? GL_TEXTURE : GL_PROJECTION);
    };
    // Running once with everything on and once with everything off shows that each setting is
    // restored, not forced to one fixed value.
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "everything on" : "everything off");
        setAll(on);
        // This box is replaced by the print; the check at the end looks for its new value.
        glScissor(1, 2, 3, 4);
        State before = read();
        PrintText(5, 6, "\\c(255 0 0)\\b+\\i+AB\nC\tD");
        State after = read();
        EXPECT_TRUE(before == after);
        EXPECT_EQ(after.polygonMode[0], on ? GL_LINE : GL_FILL);
        EXPECT_EQ(after.matrixMode, on ? GL_TEXTURE : GL_PROJECTION);

        GLint bound;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ((GLuint)bound, fontTexture);
        GLfloat colour[4];
        glGetFloatv(GL_CURRENT_COLOR, colour);
        EXPECT_EQ(colour[0], 1);
        EXPECT_EQ(colour[1], 0);
        // For two lines printed at y 6, the box starts 12 lower at -6. Its width is 23 characters
        // × 12 × 4, since the string holds a tab, and its height is two lines of 12.
        EXPECT_EQ(ScissorBox(), (std::vector<GLint>{5, 6 - 12, 23 * 12 * 4, 24}));
    }
}

// ---- the atlas reader ----------------------------------------------------------------

class PrinterFont : public GlTest {};

// Each file maps to one result code. 8-bit grey, RGB and RGBA images load with 1, and a missing
// path gives -13. Palette and RLE images give -14. Images 300 wide, 1024 tall or one row high give
// -15. The script-written file gives -16, and the file cut short gives -17.
TEST_F(PrinterFont, ResultCodesOfCraftedFiles)
{
    // The script writes a fixed header followed by 16 × 16 × 2 zero bytes.
    const std::string header16 =
        "import sys; open(sys.argv[1], 'wb').write(bytes([0, 0, 2] + [0] * 9 + [16, 0, 16, 0, 16, 0])"
        " + bytes(16 * 16 * 2))";
    std::string grey = Convert("-size 16x8 gradient: -depth 8 -type Grayscale -compress None", "grey.tga");
    std::vector<unsigned char> greyBytes = ReadBytes(grey);
    // The truncated copy keeps the grey file's 18-byte header and all but the last of its 16 × 8
    // one-byte pixels, 145 of 146 bytes. It relies on the grey file having no image ID.
    std::string truncated = FixtureDir() + "/truncated.tga";
    {
        std::ofstream out(truncated, std::ios::binary);
        out.write((const char*)greyBytes.data(), 18 + 16 * 8 - 1);  // one pixel short
    }
    struct Case {
        std::string file;
        int result;
    } cases[] = {
        {grey, 1},
        {Convert("-size 8x4 plasma:fractal -seed 3 -type TrueColor -compress None", "rgb.tga"), 1},
        {Convert("-size 8x4 plasma:fractal -seed 3 -type TrueColorAlpha -compress None", "rgba.tga"), 1},
        {FixtureDir() + "/no-such-atlas.tga", -13},
        {Convert("-size 4x2 xc:red -type Palette -compress None", "palette.tga"), -14},
        {Convert("-size 4x2 plasma: -type TrueColor -compress RLE", "rle.tga"), -14},
        {Convert("-size 300x16 xc:gray -type Grayscale -compress None", "wide.tga"), -15},
        {Convert("-size 16x1024 xc:gray -type Grayscale -compress None", "tall.tga"), -15},
        {Convert("-size 16x1 xc:gray -type Grayscale -compress None", "thin.tga"), -15},
        {Python(header16, "sixteen-bits.tga"), -16},
        {truncated, -17},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoadPrinterFont(c.file.c_str()), c.result) << c.file;
}

// Pixels are uploaded in stored row order, BGR turned to RGB, in the format of
// the depth; an image-ID field (ImageMagick writes the comment there) is skipped.
TEST_F(PrinterFont, PixelsReachTheTextureInStoredOrder)
{
    // The longest ID is 40 + 215 = 255 bytes, the most its one-byte length field, bytes[0], can
    // hold.
    struct Case {
        const char* type;
        GLenum format;
        int channels;
        std::string comment;  // the image ID; none when empty
    } cases[] = {{"Grayscale", GL_ALPHA, 1, ""},
                 {"TrueColor", GL_RGB, 3, ""},
                 {"TrueColorAlpha", GL_RGBA, 4, ""},
                 {"Grayscale", GL_ALPHA, 1, "atlas"},
                 {"TrueColor", GL_RGB, 3, "an image ID as long as the field allows " + std::string(215, 'x')}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + ", ID of " + std::to_string(c.comment.size()) + " bytes");
        std::string file = Convert(std::string("-size 16x8 plasma:fractal -seed 5 -depth 8 -type ") +
                                       c.type + " -compress None -set comment '" + c.comment + "'",
                                   std::string("pixels-") + c.type + ".tga");
        std::vector<unsigned char> bytes = ReadBytes(file);
        ASSERT_EQ(bytes[0], c.comment.size());
        // Pixel data starts after the 18-byte header and the ID, whose length is bytes[0].
        size_t pixelsAt = 18 + c.comment.size();
        // An exact size means the pixel block runs to the end of the file, so expected holds
        // exactly the stored pixels.
        ASSERT_EQ(bytes.size(), pixelsAt + 16 * 8 * c.channels);  // no footer
        std::vector<unsigned char> expected(bytes.begin() + pixelsAt, bytes.end());
        // Stored pixels put blue first; swapping bytes 0 and 2 of each 3- or 4-byte pixel gives
        // the RGB or RGBA order the texture must hold. One-byte grey is left as it is.
        if (c.channels >= 3)
            for (size_t i = 0; i < expected.size(); i += c.channels)
                std::swap(expected[i], expected[i + 2]);

        ASSERT_EQ(LoadPrinterFont(file.c_str()), 1);
        GLint internalFormat, width, height;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internalFormat);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        EXPECT_EQ((GLenum)internalFormat, c.format);
        EXPECT_EQ(width, 16);
        EXPECT_EQ(height, 8);
        std::vector<unsigned char> texture(expected.size());
        // Alignment 1 makes glGetTexImage write rows tightly, matching the layout of expected.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, c.format, GL_UNSIGNED_BYTE, texture.data());
        EXPECT_EQ(texture, expected);

        GLint value;
        // The reader also sets a linear minifying filter and repeat wrapping in s.
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
        EXPECT_EQ(value, GL_LINEAR);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &value);
        EXPECT_EQ(value, GL_REPEAT);
    }
}

// The atlas is only read, so a write-protected file loads. As root, the check
// runs with an unprivileged file-system identity, or root would write anyway.
TEST_F(PrinterFont, ReadOnlyAtlasLoads)
{
    // Mode 0444 removes write permission for everyone. setfsuid changes only the file-system
    // identity, so the fopen probe and the load run under the same unprivileged identity and both
    // see the file as read-only.
    std::string file = Convert("-size 32x32 xc:white -depth 8 -type Grayscale -compress None",
                               "read-only.tga");
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    bool root = geteuid() == 0;
    if (root)
        setfsuid(65534);
    // Opening for update probes write access; it has to fail for the load check to mean anything.
    FILE* handle = fopen(file.c_str(), "r+b");
    bool writable = handle != nullptr;
    if (handle)
        fclose(handle);
    int result = LoadPrinterFont(file.c_str());
    // The file-system identity goes back to root before the expectations are checked.
    if (root)
        setfsuid(0);
    EXPECT_FALSE(writable) << "the file should not be writable for this test";
    EXPECT_EQ(result, 1);
    // Write permission is given back to the fixture afterwards.
    chmod(file.c_str(), 0644);
}

TEST_F(PrinterFont, TheDemosOwnAtlasLoads)
{
    std::string atlas = OSTRAVEN_RUNTIME_DIR "/font.tga";
    // The shipped atlas must be readable before its load result means anything.
    ASSERT_EQ(access(atlas.c_str(), R_OK), 0) << atlas;
    EXPECT_EQ(LoadPrinterFont(atlas.c_str()), 1);
}

// Only a regular file is the atlas: a FIFO or a folder named font.tga is no
// atlas, as a missing file is, and the FIFO is never opened (were it opened,
// the watch would let the open go on and tell). A link to an atlas loads.
TEST_F(PrinterFont, OnlyARegularFileIsTheAtlas)
{
    std::string atlas = Convert("-size 32x32 xc:white -depth 8 -type Grayscale -compress None",
                                "linked.tga");
    // The cases run inside a fresh temporary folder, so the relative name font.tga resolves there.
    TempDir dir;
    dir.Enter();
    struct Case {
        std::string make;
        int result;
    } cases[] = {
        {"mkfifo font.tga", -13},
        {"mkdir font.tga", -13},
        {"ln -s '" + atlas + "' font.tga", 1},
    };
    // The cases run in order. The link case comes last, so both rejected cases run before this
    // test has uploaded any atlas, and a level-0 width of 0 shows nothing was uploaded.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.make);
        ASSERT_EQ(RunCommand(c.make), 0);
        int result;
        // Only the FIFO case runs under a watch, because opening a FIFO for reading can block
        // until a writer appears.
        if (c.make.find("mkfifo") == 0) {
            FifoWatch watch("font.tga");
            result = LoadPrinterFont("font.tga");
            EXPECT_FALSE(watch.Stop()) << "the printer opened the FIFO";
        } else {
            result = LoadPrinterFont("font.tga");
        }
        EXPECT_EQ(result, c.result);
        GLint width = -1;
        glBindTexture(GL_TEXTURE_2D, fontTexture);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        EXPECT_EQ(width, c.result == 1 ? 32 : 0) << "the atlas texture";
        // rm -rf also removes the folder case, so each case starts with no font.tga.
        ASSERT_EQ(RunCommand("rm -rf font.tga"), 0);
    }
}
