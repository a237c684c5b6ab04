// Placeholder until the music player is built: silent.
#include "assets/music_player.h"

MusicPlayer musicPlayer;

MusicPlayer::MusicPlayer() : initialised(false), playing(false), stream(nullptr), fftUnit(nullptr), channel(-1) {}
MusicPlayer::~MusicPlayer() {}
bool MusicPlayer::Open(const char*) { return false; }
void MusicPlayer::Play() {}
const float* MusicPlayer::GetSpectrum()
{
    static const float silence[512] = {};
    return silence;
}
void MusicPlayer::Pause() {}
const char* SoundErrorText(int) { return "Unknown error"; }
