// Placeholder sound library: nothing initialises until it is built.
#include "platform/fsound.h"

signed char FSOUND_SetBufferSize(int) { return 1; }
signed char FSOUND_SetOutput(int) { return 1; }
signed char FSOUND_SetDriver(int) { return 1; }
signed char FSOUND_SetMixer(int) { return 1; }
signed char FSOUND_Init(int, int, unsigned int) { return 0; }
int FSOUND_GetError() { return FMOD_ERR_INIT; }
void FSOUND_Close() {}
FSOUND_STREAM* FSOUND_Stream_Open(const char*, unsigned int, int, int) { return nullptr; }
int FSOUND_Stream_PlayEx(int, FSOUND_STREAM*, FSOUND_DSPUNIT*, signed char) { return -1; }
signed char FSOUND_Stream_Close(FSOUND_STREAM*) { return 0; }
signed char FSOUND_SetPaused(int, signed char) { return 0; }
FSOUND_DSPUNIT* FSOUND_DSP_GetFFTUnit() { return nullptr; }
void FSOUND_DSP_SetActive(FSOUND_DSPUNIT*, signed char) {}
float* FSOUND_DSP_GetSpectrum()
{
    static float silence[512];
    return silence;
}
void FSOUND_DSP_Free(FSOUND_DSPUNIT*) {}
void RegisterSoundShutdown() {}
