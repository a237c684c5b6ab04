// The generated data as the demo itself reads it: the archive through DataArchive,
// each picture through TextureImage::LoadTga into a real GL texture, the butterfly
// through the bitmap-resource texture.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "assets/data_archive.h"
#include "assets/texture_image.h"
#include "pictures.h"
#include "support/gl_context.h"

// Each texture reads back what the generator drew, upright: texture row 0 is the
// bottom of the picture.
TEST_F(GlTest, EveryPictureLoadsAsAnUprightTexture)
{
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    DataArchive archive;
    ASSERT_TRUE(archive.Open(OSTRAVEN_RUNTIME_DIR "/data/data.dat"));
    for (int i = 0; i < pictureFileCount; i++) {
        const PictureFile& file = pictureFiles[i];
        SCOPED_TRACE(file.name);
        TextureImage image;
        ASSERT_TRUE(image.LoadTga(archive.LoadFile(file.name)));
        EXPECT_NE(image.textureId, 0u);
        EXPECT_EQ(image.width, file.size);
        EXPECT_EQ(image.height, file.size);
        std::vector<unsigned char> texels(size_t(file.size) * file.size * 3);
        glBindTexture(GL_TEXTURE_2D, image.textureId);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
        Picture drawn = DrawPictureFile(file);
        int worst = 0;
        for (int y = 0; y < file.size; y += 7)
            for (int x = 0; x < file.size; x += 5) {
                const Colour& c = drawn.At(x, file.size - 1 - y);
                const unsigned char* t = &texels[(size_t(y) * file.size + x) * 3];
                worst = std::max({worst, std::abs(t[0] - int(std::lround(std::clamp(c.r, 0.0f, 1.0f) * 255))),
                                  std::abs(t[2] - int(std::lround(std::clamp(c.b, 0.0f, 1.0f) * 255)))});
            }
        EXPECT_EQ(worst, 0);
    }
}

TEST_F(GlTest, ButterflyResourceBecomesA128TextureWithMipmaps)
{
    LoadBitmapResourceTextures();
    glBindTexture(GL_TEXTURE_2D, bitmapResourceTextures[0]);
    GLint width = 0, height = 0, smallest = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 7, GL_TEXTURE_WIDTH, &smallest);
    EXPECT_EQ(width, 128);
    EXPECT_EQ(height, 128);
    EXPECT_EQ(smallest, 1);
}
