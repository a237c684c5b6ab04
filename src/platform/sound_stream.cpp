// sound_stream.cpp — MP3 decoding ahead of playback. libmpg123 decodes at the
// file's own rate and channel count, libsoxr converts to the mixing rate (a
// file at the mixing rate passes through untouched), and the sound thread keeps
// every open stream's ring a few hundred milliseconds ahead of the mixer.
// Opening reads only up to the first frame header.
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>

#include "platform/sound_internal.h"

// ---- the decoder ---------------------------------------------------------------

// libmpg123 reads through the C library, so that files open in binary mode everywhere.
static mpg123_ssize_t ReadFile(void* file, void* buffer, size_t bytes)
{
    size_t got = fread(buffer, 1, bytes, (FILE*) file);
    return got == 0 && ferror((FILE*) file) ? -1 : (mpg123_ssize_t) got;
}

static off_t SeekFile(void* file, off_t offset, int whence)
{
    if (fseek((FILE*) file, (long) offset, whence) != 0)
        return -1;
    return (off_t) ftell((FILE*) file);
}

static bool SetUpResampler(FSOUND_STREAM* stream)
{
    if (stream->resampler)
        soxr_delete(stream->resampler);
    stream->resampler = nullptr;
    if (stream->fileRate == sound.mixRate)
        return true;
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    stream->resampler = soxr_create((double) stream->fileRate, (double) sound.mixRate, 2, &error, &io, &quality,
                                    nullptr);
    return !error;
}

int OpenStreamDecoder(FSOUND_STREAM* stream, const char* path)
{
    static bool libraryReady = false;
    if (!libraryReady) {
        mpg123_init();  // a no-op in current libmpg123, required by older ones
        libraryReady = true;
    }

    FILE* file = fopen(path, "rb");
    if (!file)
        return errno == ENOENT || errno == ENOTDIR ? FMOD_ERR_FILE_NOTFOUND : FMOD_ERR_FILE_BAD;

    mpg123_handle* decoder = mpg123_new(nullptr, nullptr);
    if (!decoder) {
        fclose(file);
        return FMOD_ERR_MEMORY;
    }
    // Tags are skipped, not parsed: libmpg123 would allocate whatever size an
    // ID3v2 header claims (up to 256 MB, for a file of a few bytes).
    mpg123_param(decoder, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_SKIP_ID3V2, 0);
    // Damage inside a file (garbage, a run of zeros where two files were
    // joined) is searched past for the next frame, up to this far.
    mpg123_param(decoder, MPG123_RESYNC_LIMIT, soundResyncBytes, 0);
    // 16-bit at whatever rate and channel count the file has; we resample.
    mpg123_format_none(decoder);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; i++)
        mpg123_format(decoder, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_replace_reader_handle(decoder, ReadFile, SeekFile, nullptr);

    int encoding = 0;
    if (mpg123_open_handle(decoder, file) != MPG123_OK ||
        mpg123_getformat(decoder, &stream->fileRate, &stream->fileChannels, &encoding) != MPG123_OK) {
        mpg123_delete(decoder);
        fclose(file);
        return FMOD_ERR_FILE_FORMAT;
    }
    stream->decoder = decoder;
    stream->file = file;
    stream->startRate = stream->fileRate;
    if (!SetUpResampler(stream)) {
        CloseStreamDecoder(stream);
        return FMOD_ERR_MEMORY;
    }
    return FMOD_ERR_NONE;
}

void CloseStreamDecoder(FSOUND_STREAM* stream)
{
    if (stream->resampler)
        soxr_delete(stream->resampler);
    if (stream->decoder)
        mpg123_delete(stream->decoder);
    if (stream->file)
        fclose(stream->file);
    stream->resampler = nullptr;
    stream->decoder = nullptr;
    stream->file = nullptr;
}

// Up to `frames` stereo frames at the file's rate. Fewer at the file's end
// (decoderDone set) and where the rate changes (nextRate set: what follows is
// at that rate, for a new resampler). Damage inside the file (libmpg123 lost
// the frame sync and could not find it again within its limit) is read past,
// up to soundDecodeErrors times: only the decoder's own end ends the stream.
static int DecodeFileFrames(FSOUND_STREAM* stream, short* out, int frames)
{
    short decoded[1152 * 2];
    int done = 0;
    while (done < frames && !stream->decoderDone && !stream->nextRate) {
        int want = frames - done < 1152 ? frames - done : 1152;
        size_t bytes = 0;
        int result = mpg123_read(stream->decoder, decoded, want * stream->fileChannels * sizeof(short), &bytes);
        int got = (int) (bytes / (stream->fileChannels * sizeof(short)));
        for (int i = 0; i < got; i++) {
            out[(done + i) * 2] = decoded[i * stream->fileChannels];
            out[(done + i) * 2 + 1] = decoded[i * stream->fileChannels + stream->fileChannels - 1];
        }
        done += got;
        if (result == MPG123_NEW_FORMAT) {
            long rate = 0;
            int encoding = 0;
            mpg123_getformat(stream->decoder, &rate, &stream->fileChannels, &encoding);
            if (rate != stream->fileRate)
                stream->nextRate = rate;
        } else if (result == MPG123_DONE) {
            stream->decoderDone = true;
        } else if (result != MPG123_OK || got == 0) {
            stream->decoderDone = ++stream->decodeErrors > soundDecodeErrors;
        }
    }
    return done;
}

// Up to `frames` frames at the mixing rate; fewer only at the end. Where the
// file's rate changes, the old resampler gives out what it holds and a new
// one takes over.
static int DecodeMixFrames(FSOUND_STREAM* stream, short* out, int frames)
{
    int done = 0;
    while (done < frames) {
        if (stream->pendingFrames == 0) {
            size_t made = 0;
            if ((stream->nextRate || stream->decoderDone) && stream->resampler)
                soxr_process(stream->resampler, nullptr, 0, nullptr, out + done * 2, frames - done, &made);
            done += (int) made;
            if (made > 0)
                continue;
            if (stream->nextRate) {
                stream->fileRate = stream->nextRate;
                stream->nextRate = 0;
                if (!SetUpResampler(stream))
                    stream->decoderDone = true;
                continue;
            }
            if (stream->decoderDone)
                break;
            stream->pendingAt = 0;
            stream->pendingFrames = DecodeFileFrames(stream, stream->pending, soundPendingFrames);
            continue;
        }
        if (!stream->resampler) {
            int n = stream->pendingFrames < frames - done ? stream->pendingFrames : frames - done;
            memcpy(out + done * 2, stream->pending + stream->pendingAt * 2, n * 2 * sizeof(short));
            stream->pendingAt += n;
            stream->pendingFrames -= n;
            done += n;
            continue;
        }
        size_t used = 0, made = 0;
        soxr_process(stream->resampler, stream->pending + stream->pendingAt * 2, stream->pendingFrames, &used,
                     out + done * 2, frames - done, &made);
        stream->pendingAt += (int) used;
        stream->pendingFrames -= (int) used;
        done += (int) made;
    }
    return done;
}

// Room in the ring for the decoder: all but what the mixer has not read and
// the rewind frames behind that (sound_internal.h).
static long long RingRoom(const FSOUND_STREAM* stream)
{
    long long unread = stream->writeFrame.load(std::memory_order_relaxed) -
                       stream->readFrame.load(std::memory_order_acquire);
    return soundRingFrames - soundRewindFrames - unread;
}

bool DecodeAhead(FSOUND_STREAM* stream)
{
    if (!stream->open.load(std::memory_order_acquire) || stream->letGo.load(std::memory_order_acquire))
        return false;
    unsigned generation = stream->generation.load(std::memory_order_acquire);
    bool restart = stream->decodedGeneration != generation;
    if (restart && stream->mixerGeneration.load(std::memory_order_acquire) != generation)
        return false;  // the mixer may still read the old run: the ring is not ours to empty yet
    if (!restart && (stream->ended.load(std::memory_order_relaxed) || RingRoom(stream) < soundDecodeBlock))
        return false;
    int stall = sound.testDecodeStallMs.exchange(0);
    if (stall > 0)  // the decoder in use, as in a slow read
        std::this_thread::sleep_for(std::chrono::milliseconds(stall));
    if (restart) {
        mpg123_seek(stream->decoder, 0, SEEK_SET);
        if (stream->fileRate != stream->startRate) {
            stream->fileRate = stream->startRate;
            SetUpResampler(stream);
        } else if (stream->resampler) {
            soxr_clear(stream->resampler);
        }
        stream->decoderDone = false;
        stream->nextRate = 0;
        stream->decodeErrors = 0;
        stream->pendingFrames = 0;
        stream->decodedGeneration = generation;
        // The mixer reads nothing of this ring until ringGeneration says it holds the new run.
        stream->readFrame.store(stream->writeFrame.load(std::memory_order_relaxed), std::memory_order_relaxed);
        stream->ended.store(false, std::memory_order_relaxed);
        stream->ringGeneration.store(generation, std::memory_order_release);
    }
    // libsoxr 0.1.3 reads 16 bytes (two channel pointers) at the start of an
    // interleaved output buffer however short it is (soxr_output_no_callback):
    // the padding keeps that read inside the array when a frame or two remain.
    short block[soundDecodeBlock * 2 + 8];
    int got = DecodeMixFrames(stream, block, soundDecodeBlock);

    if (stream->generation.load(std::memory_order_acquire) != generation)
        return true;  // started over meanwhile: this block belongs to the old run
    long long writeFrame = stream->writeFrame.load(std::memory_order_relaxed);
    for (int i = 0; i < got; i++) {
        long long at = (writeFrame + i) & (soundRingFrames - 1);
        stream->ring[at * 2] = block[i * 2];
        stream->ring[at * 2 + 1] = block[i * 2 + 1];
    }
    stream->writeFrame.store(writeFrame + got, std::memory_order_release);
    if (got < soundDecodeBlock)
        stream->ended.store(true, std::memory_order_release);
    return true;
}

// ---- the sound thread ----------------------------------------------------------

struct SoundThread {
    std::thread thread;
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
    bool woken = false;
};

void ReleaseClosedStreams()
{
    for (FSOUND_STREAM& stream : sound.streams) {
        if (!stream.taken.load(std::memory_order_relaxed) || !stream.letGo.load(std::memory_order_acquire))
            continue;
        CloseStreamDecoder(&stream);
        ResetStream(&stream);
        stream.taken.store(false, std::memory_order_release);  // Stream_Open's again
    }
}

static void RunSoundThread(SoundThread* self)
{
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(self->lock);
            if (self->stop)
                return;
        }
        ReleaseClosedStreams();
        bool busy = false;
        for (FSOUND_STREAM& stream : sound.streams)
            busy = DecodeAhead(&stream) || busy;
        WatchDevice();
        if (busy)
            continue;  // more to decode: no sleep until every ring is full

        // Full rings drain by one device buffer at a time; 5 ms is well inside that.
        std::unique_lock<std::mutex> hold(self->lock);
        self->wake.wait_for(hold, std::chrono::milliseconds(5), [self] { return self->stop || self->woken; });
        self->woken = false;
    }
}

void StartSoundThread()
{
    if (sound.thread)
        return;
    sound.thread = new SoundThread();
    sound.thread->thread = std::thread(RunSoundThread, sound.thread);
}

void StopSoundThread()
{
    if (!sound.thread)
        return;
    {
        std::lock_guard<std::mutex> guard(sound.thread->lock);
        sound.thread->stop = true;
    }
    sound.thread->wake.notify_one();
    sound.thread->thread.join();
    delete sound.thread;
    sound.thread = nullptr;
    ReleaseClosedStreams();
}

void WakeSoundThread()
{
    if (!sound.thread)
        return;
    {
        std::lock_guard<std::mutex> guard(sound.thread->lock);
        sound.thread->woken = true;
    }
    sound.thread->wake.notify_one();
}
