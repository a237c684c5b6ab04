// silent_sound.cpp — the FSOUND subset in the browser, for now without sound:
// the music file is checked as the real layer checks it (a missing file is
// the same error), playback "starts", and the spectrum reads silence. The
// shared mixer on Web Audio replaces this file.
#include <cstdio>

#include "platform/fsound.h"

namespace {

int lastError = FMOD_ERR_NONE;
bool initialised = false;
float silence[512];

struct SilentStream {
    bool playing = false;
};

}  // namespace

struct FSOUND_STREAM : SilentStream {};

signed char FSOUND_SetBufferSize(int) { return 1; }
signed char FSOUND_SetOutput(int) { return 1; }
signed char FSOUND_SetDriver(int) { return 1; }
signed char FSOUND_SetMixer(int) { return 1; }

signed char FSOUND_Init(int, int, unsigned int)
{
    initialised = true;
    return 1;
}

int FSOUND_GetError() { return lastError; }
void FSOUND_Close() { initialised = false; }

FSOUND_STREAM* FSOUND_Stream_Open(const char* name, unsigned int, int, int)
{
    if (!initialised) {
        lastError = FMOD_ERR_UNINITIALIZED;
        return nullptr;
    }
    FILE* file = name ? fopen(name, "rb") : nullptr;
    if (!file) {
        lastError = FMOD_ERR_FILE_NOTFOUND;
        return nullptr;
    }
    fclose(file);
    return new FSOUND_STREAM;
}

int FSOUND_Stream_PlayEx(int, FSOUND_STREAM* stream, FSOUND_DSPUNIT*, signed char startPaused)
{
    if (!stream) {
        lastError = FMOD_ERR_INVALID_PARAM;
        return -1;
    }
    stream->playing = !startPaused;
    return 0;
}

signed char FSOUND_Stream_Close(FSOUND_STREAM* stream)
{
    delete stream;
    return 1;
}

signed char FSOUND_SetPaused(int, signed char) { return 1; }

FSOUND_DSPUNIT* FSOUND_DSP_GetFFTUnit()
{
    static char unit;
    return (FSOUND_DSPUNIT*)&unit;
}

void FSOUND_DSP_SetActive(FSOUND_DSPUNIT*, signed char) {}
float* FSOUND_DSP_GetSpectrum() { return silence; }
void FSOUND_DSP_Free(FSOUND_DSPUNIT*) {}
void RegisterSoundShutdown() {}
int SoundMixNonRealtime(short*, int) { return 0; }
