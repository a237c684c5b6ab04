#include "text/printer.h"

#include <GL/gl.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets/data_archive.h"

TextureId fontTexture = 0;

namespace {

struct GlyphCell {
    float u, v;  // lower-left corner of the character's cell
};

struct TextStyle {
    int glyphSize;  // pixels
    int bold;
    int italicShift;  // pixels the top edge leans right
    float colour[4];
};

// What EnterTextState found, for LeaveTextState to put back.
struct SavedTextState {
    GLint polygonMode[2];  // front, back
    GLboolean texture2d;
    GLboolean depthTest;
    GLboolean lighting;
    GLboolean scissorTest;
    GLint matrixMode;
    GLboolean blend;
    GLint blendSrc;
    GLint blendDst;
};

GlyphCell glyphTable[256];
float cellWidth = 0;
float cellHeight = 0;
const float defaultColour[4] = {1, 1, 1, 1};
TextStyle textStyle = {12, 0, 0, {1, 1, 1, 1}};
SavedTextState savedTextState;

void ResetTextStyle()
{
    textStyle.glyphSize = 12;
    textStyle.bold = 0;
    textStyle.italicShift = 0;
    memcpy(textStyle.colour, defaultColour, sizeof textStyle.colour);
}

void BuildGlyphTable()
{
    int i = 0;
    for (float v = 1 - cellHeight; v >= 0; v -= cellHeight)
        for (float u = 0; u <= 1 - cellWidth; u += cellWidth) {
            glyphTable[i].u = u;
            glyphTable[i].v = v;
            i++;
        }
}

bool IsTextureSizeAllowed(int size)
{
    for (int allowed = 2; allowed <= 512; allowed *= 2)
        if (size == allowed)
            return true;
    return false;
}

// Returns the pixels (caller frees) or null if the file ran short or memory did.
unsigned char* ReadTgaPixels(FILE* file, int width, int height, int bitsPerPixel,
                             GLenum& format)
{
    int bytesPerPixel = bitsPerPixel / 8;
    size_t size = (size_t)width * height * bytesPerPixel;
    unsigned char* pixels = (unsigned char*)malloc(size);
    if (!pixels)
        return nullptr;
    if (fread(pixels, 1, size, file) != size) {
        free(pixels);
        return nullptr;
    }
    if (bytesPerPixel >= 3)
        for (size_t i = 0; i < size; i += bytesPerPixel) {  // BGR -> RGB
            unsigned char blue = pixels[i];
            pixels[i] = pixels[i + 2];
            pixels[i + 2] = blue;
        }
    format = bitsPerPixel == 8 ? GL_ALPHA : bitsPerPixel == 24 ? GL_RGB : GL_RGBA;
    return pixels;
}

// Read-only access is all the reader needs, so a write-protected atlas loads too.
// Only a regular file is an atlas: a FIFO of its name would hold the set-up
// in the open until something wrote to it, and a folder reads as nothing.
// Either is no atlas, as a missing file is.
int LoadFontTga(const char* fileName, TextureId texture)
{
    long long size = 0;
    FILE* file = OpenRegularFile(fileName, size);
    if (!file)
        return -13;

    // A header cut short reads as zeros and fails the checks below.
    unsigned char type[3] = {0, 0, 0};  // ID length, colour-map type, image type
    unsigned char info[6] = {0, 0, 0, 0, 0, 0};  // width, height, bits per pixel, descriptor
    fread(type, 1, 3, file);
    fseek(file, 12, SEEK_SET);
    fread(info, 1, 6, file);
    int width = info[0] | info[1] << 8;
    int height = info[2] | info[3] << 8;
    int bitsPerPixel = info[4];

    int result = 0;
    if (type[1] != 0 || (type[2] != 2 && type[2] != 3))
        result = -14;
    else if (!IsTextureSizeAllowed(width) || !IsTextureSizeAllowed(height))
        result = -15;
    else if (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32)
        result = -16;
    if (result != 0) {
        fclose(file);
        return result;
    }

    // The pixels follow the image-ID field, whose length is the header's first byte.
    fseek(file, 18 + type[0], SEEK_SET);
    GLenum format = 0;
    unsigned char* pixels = ReadTgaPixels(file, width, height, bitsPerPixel, format);
    fclose(file);
    if (!pixels)
        return -17;

    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexImage2D(GL_TEXTURE_2D, 0, format, width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
    free(pixels);
    return 1;
}

void EnterTextState()
{
    SavedTextState& s = savedTextState;
    glGetIntegerv(GL_POLYGON_MODE, s.polygonMode);
    if (s.polygonMode[0] != GL_FILL)
        glPolygonMode(GL_FRONT, GL_FILL);
    if (s.polygonMode[1] != GL_FILL)
        glPolygonMode(GL_BACK, GL_FILL);

    s.texture2d = glIsEnabled(GL_TEXTURE_2D);
    if (!s.texture2d)
        glEnable(GL_TEXTURE_2D);
    s.depthTest = glIsEnabled(GL_DEPTH_TEST);
    if (s.depthTest)
        glDisable(GL_DEPTH_TEST);
    s.lighting = glIsEnabled(GL_LIGHTING);
    if (s.lighting)
        glDisable(GL_LIGHTING);
    s.scissorTest = glIsEnabled(GL_SCISSOR_TEST);
    if (!s.scissorTest)
        glEnable(GL_SCISSOR_TEST);

    glGetIntegerv(GL_MATRIX_MODE, &s.matrixMode);

    s.blend = glIsEnabled(GL_BLEND);
    glGetIntegerv(GL_BLEND_SRC, &s.blendSrc);
    glGetIntegerv(GL_BLEND_DST, &s.blendDst);
    if (!s.blend)
        glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// The atlas binding, the colour and the scissor box stay as printing left them.
void LeaveTextState()
{
    const SavedTextState& s = savedTextState;
    if (s.polygonMode[0] != GL_FILL)
        glPolygonMode(GL_FRONT, s.polygonMode[0]);
    if (s.polygonMode[1] != GL_FILL)
        glPolygonMode(GL_BACK, s.polygonMode[1]);
    if (s.lighting)
        glEnable(GL_LIGHTING);
    if (!s.blend)
        glDisable(GL_BLEND);
    glBlendFunc(s.blendSrc, s.blendDst);
    if (s.depthTest)
        glEnable(GL_DEPTH_TEST);
    if (!s.texture2d)
        glDisable(GL_TEXTURE_2D);
    if (!s.scissorTest)
        glDisable(GL_SCISSOR_TEST);
    glMatrixMode(s.matrixMode);
}

void SetTextScissor(int x, int y, int n, int newlines, int tabs, int size)
{
    int widthFactor = tabs == 0 ? 1 : 4 * tabs;
    if (newlines > 0)
        glScissor(x, y - newlines * size, n * size * widthFactor, (newlines + 1) * size);
    else
        glScissor(x, y, n * size * widthFactor, size);
}

void DrawGlyphQuad(int ch, int x, int y, int size)
{
    const GlyphCell& cell = glyphTable[(unsigned char)ch];
    int s = textStyle.italicShift;
    glBegin(GL_QUADS);
    glColor4fv(textStyle.colour);
    glTexCoord2f(cell.u, cell.v);
    glVertex2i(x, y);
    glTexCoord2f(cell.u + cellWidth, cell.v);
    glVertex2i(x + size, y);
    glTexCoord2f(cell.u + cellWidth, cell.v + cellHeight);
    glVertex2i(x + size + s, y + size);
    glTexCoord2f(cell.u, cell.v + cellHeight);
    glVertex2i(x + s, y + size);
    glEnd();
}

void DrawCharacter(int ch, int x, int y, int size)
{
    DrawGlyphQuad(ch, x, y, size);
    if (textStyle.bold)
        DrawGlyphQuad(ch, x + 1, y, size);
}

// `code` is 'c' (three numbers) or 'a' (four); unreadable numbers leave the colour.
void ParseColourCode(char code, const char* numbers)
{
    int r, g, b, a = 255;
    int read = code == 'c' ? sscanf(numbers, "(%d %d %d)", &r, &g, &b)
                           : sscanf(numbers, "(%d %d %d %d)", &r, &g, &b, &a);
    if (read != (code == 'c' ? 3 : 4))
        return;
    textStyle.colour[0] = r / 255.0f;
    textStyle.colour[1] = g / 255.0f;
    textStyle.colour[2] = b / 255.0f;
    textStyle.colour[3] = a / 255.0f;
}

void ParseBoldCode(char sign)
{
    if (sign == '+')
        textStyle.bold = 1;
    else if (sign == '-')
        textStyle.bold = 0;
}

void ParseItalicCode(char sign)
{
    if (sign == '+')
        textStyle.italicShift = 8;
    else if (sign == '-')
        textStyle.italicShift = 0;
}

// `i` is the index of a backslash; returns the index of the last character the
// code takes. A code never reaches past the end of the text.
int ApplyEscape(const char* text, int i, int& penX, int penY, int size)
{
    char code = text[i + 1];
    switch (code) {
    case '\0':
        return i;
    case 'c':
    case 'a': {
        ParseColourCode(code, text + i + 2);
        const char* close = strchr(text + i + 2, ')');
        return close ? (int)(close - text) : (int)strlen(text) - 1;
    }
    case 'b':
    case 'i':
        if (code == 'b')
            ParseBoldCode(text[i + 2]);
        else
            ParseItalicCode(text[i + 2]);
        return text[i + 2] ? i + 2 : i + 1;
    default:
        DrawCharacter('\\', penX, penY, size);
        penX += size;
        return i;
    }
}

void LayoutText(const char* text, int x, int y, const GLint* viewport)
{
    int size = textStyle.glyphSize;
    int n = (int)strlen(text);
    int newlines = 0;
    int tabs = 0;
    for (int i = 0; i < n; i++) {
        newlines += text[i] == '\n';
        tabs += text[i] == '\t';
    }
    int right = viewport[0] + viewport[2];

    SetTextScissor(x, y, n, newlines, tabs, size);

    int penX = x;
    int penY = y;
    // Past the right edge the whole print ends, the lines below included.
    for (int i = 0; text[i] != '\0' && penX <= right; i++) {
        char ch = text[i];
        if (ch == '\t') {
            penX += 5 * size;
        } else if (ch == '\n') {
            penY -= size;
            penX = x;
        } else if (ch == '\\') {
            i = ApplyEscape(text, i, penX, penY, size);
        } else {
            DrawCharacter(ch, penX, penY, size);
            penX += size;
        }
    }
}

}  // namespace

int LoadPrinterFont(const char* fileName)
{
    glGenTextures(1, &fontTexture);
    cellHeight = 1.0f / 16;  // 16 rows
    cellWidth = 1.0f / 16;   // 16 columns
    BuildGlyphTable();
    return LoadFontTga(fileName, fontTexture);
}

void PrintText(int x, int y, const char* format, ...)
{
    char text[1024];
    memset(text, 0, sizeof text);
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);  // at most 1023 characters
    va_end(args);

    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);

    EnterTextState();

    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, viewport[2], 0, viewport[3], -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    glBindTexture(GL_TEXTURE_2D, fontTexture);
    LayoutText(text, x, y, viewport);

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();

    LeaveTextState();
    ResetTextStyle();
}
