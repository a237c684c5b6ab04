// What the fuzz targets assume of the machine the demo runs on.
#pragma once

// GL_MAX_TEXTURE_SIZE of the modelled driver: 2048, as on the cards of the
// demo's day. One picture may then take 2048 * 2048 * 4 bytes (16 MiB), the
// most a fuzz input may allocate (-malloc_limit_mb 17). The decode's checks
// and arithmetic are the same at any limit; at llvmpipe's 16384 every input
// claiming a big picture would spend its time in gigabyte-sized calloc/free,
// and the unit tests cover 16384 and 32768.
const int fuzzMaxTextureSize = 2048;
