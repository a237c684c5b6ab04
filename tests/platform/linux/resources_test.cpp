/*
 * Loads images through the Win32 calls: identifier 105 comes back as a DIB section whose BITMAP
 * reports 128 by 128 at 24 bits, while an unknown identifier or another image type gives a null
 * handle.
 */
#include <gtest/gtest.h>

#include "platform/linux/resources.h"
#include "platform/win32.h"

TEST(Resources, BitmapOneHundredFiveIsA128Square24BitDib)
{
    HANDLE handle = LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCE(105), IMAGE_BITMAP, 0, 0,
                               LR_CREATEDIBSECTION);
    ASSERT_NE(handle, nullptr);
    BITMAP bitmap = {};
    EXPECT_EQ(GetObjectA(handle, sizeof bitmap, &bitmap), (int)sizeof bitmap);
    EXPECT_EQ(bitmap.bmWidth, 128);
    EXPECT_EQ(bitmap.bmHeight, 128);
    EXPECT_EQ(bitmap.bmBitsPixel, 24);
    // 128 pixels times 3 bytes is 384, already a multiple of four, so rows carry no padding.
    EXPECT_EQ(bitmap.bmWidthBytes, 384);
    ASSERT_NE(bitmap.bmBits, nullptr);
    EXPECT_TRUE(DeleteObject(handle));
}

TEST(Resources, UnknownIdentifiersAndTypesGiveNoHandle)
{
    EXPECT_EQ(LoadImageA(nullptr, MAKEINTRESOURCE(106), IMAGE_BITMAP, 0, 0, 0), nullptr);
    EXPECT_EQ(LoadImageA(nullptr, MAKEINTRESOURCE(105), 1, 0, 0, 0), nullptr);
}
