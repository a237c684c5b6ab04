// no_resampler.cpp (the page) — libsoxr's calls as the layer makes them where
// no resampler can be made: creating one fails, so a file at another rate
// than the AudioContext's fails to open (include/soxr.h says why). The
// others are never reached without a resampler.
#include <soxr.h>

soxr_io_spec_t soxr_io_spec(soxr_datatype_t itype, soxr_datatype_t otype)
{
    return {itype, otype};
}

soxr_quality_spec_t soxr_quality_spec(unsigned long recipe, unsigned long flags)
{
    return {recipe, flags};
}

soxr_t soxr_create(double, double, unsigned, soxr_error_t* error, const soxr_io_spec_t*, const soxr_quality_spec_t*,
                   const soxr_runtime_spec_t*)
{
    if (error)
        *error = "the page plays music at the AudioContext's rate only";
    return nullptr;
}

soxr_error_t soxr_process(soxr_t, const void*, size_t, size_t* inDone, void*, size_t, size_t* outDone)
{
    if (inDone)
        *inDone = 0;
    if (outDone)
        *outDone = 0;
    return "no resampler";
}

soxr_error_t soxr_clear(soxr_t)
{
    return nullptr;
}

void soxr_delete(soxr_t) {}
