// fsound.h — the subset of the FSOUND sound-library interface that the music
// player calls, declared by us and implemented in fsound.cpp: libmpg123 decodes
// the stream ahead of playback, libsoxr converts other rates, SDL2 audio plays
// it, and the spectrum is computed with kissfft (spectrum.h).
#pragma once

typedef struct FSOUND_STREAM FSOUND_STREAM;
typedef struct FSOUND_DSPUNIT FSOUND_DSPUNIT;

// output types
#define FSOUND_OUTPUT_NOSOUND 0
#define FSOUND_OUTPUT_WINMM 1
#define FSOUND_OUTPUT_DSOUND 2  // here: SDL's default audio output
#define FSOUND_OUTPUT_NOSOUND_NONREALTIME 12  // no device; mixed only by SoundMixNonRealtime

// mixer types
#define FSOUND_MIXER_AUTODETECT 0
#define FSOUND_MIXER_QUALITY_AUTODETECT 4

// channel and sample modes
#define FSOUND_FREE (-1)
#define FSOUND_16BITS 0x00000010
#define FSOUND_MONO 0x00000020
#define FSOUND_SIGNED 0x00000100
#define FSOUND_NORMAL (FSOUND_16BITS | FSOUND_SIGNED | FSOUND_MONO)

// error codes returned by FSOUND_GetError
enum FMOD_ERRORS {
    FMOD_ERR_NONE,
    FMOD_ERR_BUSY,
    FMOD_ERR_UNINITIALIZED,
    FMOD_ERR_INIT,
    FMOD_ERR_ALLOCATED,
    FMOD_ERR_PLAY,
    FMOD_ERR_OUTPUT_FORMAT,
    FMOD_ERR_COOPERATIVELEVEL,
    FMOD_ERR_CREATEBUFFER,
    FMOD_ERR_FILE_NOTFOUND,
    FMOD_ERR_FILE_FORMAT,
    FMOD_ERR_FILE_BAD,
    FMOD_ERR_MEMORY,
    FMOD_ERR_VERSION,
    FMOD_ERR_INVALID_PARAM,
    FMOD_ERR_NO_EAX,
    FMOD_ERR_CHANNEL_ALLOC,
    FMOD_ERR_RECORD,
    FMOD_ERR_MEDIAPLAYER,
};

signed char FSOUND_SetBufferSize(int milliseconds);
signed char FSOUND_SetOutput(int outputType);
signed char FSOUND_SetDriver(int driver);
signed char FSOUND_SetMixer(int mixer);
signed char FSOUND_Init(int mixRate, int maxSoftwareChannels, unsigned int flags);
int FSOUND_GetError();
void FSOUND_Close();

FSOUND_STREAM* FSOUND_Stream_Open(const char* name, unsigned int mode, int offset, int length);
int FSOUND_Stream_PlayEx(int channel, FSOUND_STREAM* stream, FSOUND_DSPUNIT* dsp,
                         signed char startPaused);
signed char FSOUND_Stream_Close(FSOUND_STREAM* stream);
signed char FSOUND_SetPaused(int channel, signed char paused);

FSOUND_DSPUNIT* FSOUND_DSP_GetFFTUnit();
void FSOUND_DSP_SetActive(FSOUND_DSPUNIT* unit, signed char active);
float* FSOUND_DSP_GetSpectrum();  // 512 values, 0..1
void FSOUND_DSP_Free(FSOUND_DSPUNIT* unit);

// Not part of the sound library's interface: the layer's main() calls this right
// after SDL starts, so that the audio device is paused and closed by an atexit
// handler before any static object the audio thread touches is destroyed.
void RegisterSoundShutdown();

// Not part of the sound library's interface: with FSOUND_OUTPUT_NOSOUND_NONREALTIME,
// mixes the next `frames` stereo frames (44.1 kHz) into `pcm` (interleaved 16-bit,
// 2 * frames values; may be null) and returns how many were mixed (0 in any other
// output). The spectrum then reads the audio that ends with these frames, so an
// off-line capture that mixes 44100 / fps frames per video frame sees at frame n
// the spectrum of the audio at n / fps.
int SoundMixNonRealtime(short* pcm, int frames);
