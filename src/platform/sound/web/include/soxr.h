// soxr.h (the page) — the part of libsoxr's interface the shared sound layer
// names. The page mixes at the AudioContext's own rate, which is the music's,
// so the layer never resamples (it makes no resampler where the file's rate
// is the mixing rate). libsoxr is not built for the page: it traps in wasm on
// its function pointer casts. A file at another rate fails to open, as it
// would where no resampler could be made.
#pragma once

#include <cstddef>

struct soxr;
typedef struct soxr* soxr_t;
typedef const char* soxr_error_t;

enum soxr_datatype_t { SOXR_INT16_I = 3 };
const unsigned long SOXR_HQ = 4;

struct soxr_io_spec_t {
    soxr_datatype_t itype, otype;
};
struct soxr_quality_spec_t {
    unsigned long recipe, flags;
};
struct soxr_runtime_spec_t;

soxr_io_spec_t soxr_io_spec(soxr_datatype_t itype, soxr_datatype_t otype);
soxr_quality_spec_t soxr_quality_spec(unsigned long recipe, unsigned long flags);
soxr_t soxr_create(double inputRate, double outputRate, unsigned channels, soxr_error_t* error,
                   const soxr_io_spec_t* io, const soxr_quality_spec_t* quality, const soxr_runtime_spec_t* runtime);
soxr_error_t soxr_process(soxr_t resampler, const void* in, size_t inFrames, size_t* inDone, void* out,
                          size_t outFrames, size_t* outDone);
soxr_error_t soxr_clear(soxr_t resampler);
void soxr_delete(soxr_t resampler);
