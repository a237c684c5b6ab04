// sound_stream.cpp — progressive MP3 decoding with libmpg123. Opening reads
// only up to the first frame header; the audio thread decodes a buffer at a
// time from then on, so the file is never decoded up front.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/sound_internal.h"

int OpenStreamDecoder(FSOUND_STREAM* stream, const char* path, int mixRate)
{
    static bool libraryReady = false;
    if (!libraryReady) {
        mpg123_init();  // a no-op in current libmpg123, required by older ones
        libraryReady = true;
    }

    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? FMOD_ERR_FILE_NOTFOUND : FMOD_ERR_FILE_BAD;

    mpg123_handle* decoder = mpg123_new(nullptr, nullptr);
    if (!decoder) {
        close(fd);
        return FMOD_ERR_MEMORY;
    }
    // Tags are skipped, not parsed: libmpg123 would allocate whatever size an
    // ID3v2 header claims (up to 256 MB, for a file of a few bytes).
    mpg123_param(decoder, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_SKIP_ID3V2, 0);
    // Always 16-bit at the mixing rate; libmpg123 resamples other rates itself.
    mpg123_format_none(decoder);
    mpg123_format(decoder, mixRate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);

    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_open_fd(decoder, fd) != MPG123_OK ||
        mpg123_getformat(decoder, &rate, &channels, &encoding) != MPG123_OK) {
        mpg123_delete(decoder);  // also closes what mpg123_open_fd opened, not the fd
        close(fd);
        return FMOD_ERR_FILE_FORMAT;
    }

    stream->decoder = decoder;
    stream->fd = fd;
    stream->channels = channels;
    return FMOD_ERR_NONE;
}

int DecodeStream(FSOUND_STREAM* stream, short* out, int frames)
{
    if (stream->rewind) {
        mpg123_seek(stream->decoder, 0, SEEK_SET);
        stream->rewind = false;
    }
    short decoded[soundMixBlock * 2];
    int done = 0;
    while (done < frames) {
        int want = frames - done;
        if (want > soundMixBlock)
            want = soundMixBlock;
        size_t bytes = 0;
        int result = mpg123_read(stream->decoder, decoded, want * stream->channels * sizeof(short), &bytes);
        int got = (int) (bytes / (stream->channels * sizeof(short)));
        for (int i = 0; i < got; i++) {
            short left = decoded[i * stream->channels];
            short right = decoded[i * stream->channels + stream->channels - 1];
            out[(done + i) * 2] = left;
            out[(done + i) * 2 + 1] = right;
        }
        done += got;
        if (result == MPG123_NEW_FORMAT) {
            long rate;
            int encoding;
            mpg123_getformat(stream->decoder, &rate, &stream->channels, &encoding);
            continue;
        }
        // The end, or damage the decoder cannot get past: the stream stops here.
        if (result != MPG123_OK || got == 0)
            break;
    }
    return done;
}

void CloseStreamDecoder(FSOUND_STREAM* stream)
{
    if (stream->decoder)
        mpg123_delete(stream->decoder);
    if (stream->fd >= 0)
        close(stream->fd);
    stream->decoder = nullptr;
    stream->fd = -1;
}
