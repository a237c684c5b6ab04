// What the fuzz targets assume of the machine the demo runs on.
#pragma once

// GL_MAX_TEXTURE_SIZE of the modelled driver: 2048, as on the cards of the
// demo's day. One picture may then take 2048 * 2048 * 4 bytes (16 MiB), and
// one file no more than that with its header (LargestUsableFile): the most an
// archive input may allocate (-malloc_limit_mb 17). The picture target decodes
// each input once more at the limit of the driver really here (llvmpipe:
// 16384, a 1 GiB picture), where allocations above 64 MiB fail (return null)
// as on a machine short of memory, so that each input stays fast.
const int fuzzMaxTextureSize = 2048;
