// The music player: one streamed MP3 and its current frequency spectrum.
#pragma once

#include "platform/fsound.h"

class MusicPlayer {
public:
    MusicPlayer();
    virtual ~MusicPlayer();

    bool Open(const char* path);
    void Play();
    const float* GetSpectrum();  // always at least 255 readable values
    void Pause();

    bool initialised;
    bool playing;
    FSOUND_STREAM* stream;
    FSOUND_DSPUNIT* fftUnit;
    int channel;
};

extern MusicPlayer musicPlayer;

const char* SoundErrorText(int code);
