// The music player: one MP3 streamed by the sound library, and the library's
// spectrum of what is heard now.
#include "assets/music_player.h"

#include <cstddef>

#include "platform/win32.h"

// The single player. Every method checks initialised, so a failed start leaves a silent player
// that can still be called.
MusicPlayer musicPlayer;

// Handed out when the library has no spectrum to give: the scenes read 255 values unchecked.
static const float silentSpectrum[512] = {};

// Each setting before FSOUND_Init is only reported when it fails. Only a failed FSOUND_Init leaves
// initialised false; the later calls then do nothing, and GetSpectrum returns silence.
MusicPlayer::MusicPlayer() : initialised(false), playing(false), stream(nullptr), fftUnit(nullptr), channel(-1)
{
    if (!FSOUND_SetBufferSize(200))
        MessageBoxA(NULL, SoundErrorText(FSOUND_GetError()), "Set Buffer Size Error...", MB_OK);
    if (!FSOUND_SetOutput(FSOUND_OUTPUT_DSOUND))
        MessageBoxA(NULL, SoundErrorText(FSOUND_GetError()), "Set Output Error...", MB_OK);
    if (!FSOUND_SetDriver(0))
        MessageBoxA(NULL, SoundErrorText(FSOUND_GetError()), "Set Driver Error...", MB_OK);
    if (!FSOUND_SetMixer(FSOUND_MIXER_QUALITY_AUTODETECT))
        MessageBoxA(NULL, SoundErrorText(FSOUND_GetError()), "Set Mixer Error...", MB_OK);
    if (!FSOUND_Init(44100, 32, 0)) {
        MessageBoxA(NULL, SoundErrorText(FSOUND_GetError()), "Init Error...", MB_OK);
        return;
    }
    initialised = true;
}

// Pauses first, then frees the FFT unit and the stream if they were made, and shuts the library
// down last.
MusicPlayer::~MusicPlayer()
{
    Pause();
    if (fftUnit)
        FSOUND_DSP_Free(fftUnit);
    if (stream)
        FSOUND_Stream_Close(stream);
    FSOUND_Close();
}

bool MusicPlayer::Open(const char* path)
{
    if (!initialised)
        return false;
    // A repeated set-up (after F1) keeps the stream it opened: the music plays on in step.
    if (stream)
        return true;
    // On failure stream stays null and false is returned, so a later Open tries the file again.
    stream = FSOUND_Stream_Open(path, FSOUND_NORMAL, 0, 0);
    return stream != nullptr;
}

void MusicPlayer::Play()
{
    if (!initialised)
        return;
    if (playing)
        return;  // started by an earlier set-up; no second voice
    if (stream) {
        channel = FSOUND_Stream_PlayEx(FSOUND_FREE, stream, NULL, FALSE);
        // A channel of -1 means the stream could not be started; playing stays false, and no
        // spectrum unit is set up.
        if (channel != -1) {
            FSOUND_SetPaused(channel, FALSE);
            playing = true;
        } else {
            playing = false;
        }
    } else {
        playing = false;
    }
    // The FFT unit is switched on only once a voice plays, so the spectrum follows the music that
    // is heard.
    if (playing) {
        fftUnit = FSOUND_DSP_GetFFTUnit();
        FSOUND_DSP_SetActive(fftUnit, TRUE);
    }
}

// The library's spectrum while initialised, otherwise the 512 zeros of silentSpectrum.
const float* MusicPlayer::GetSpectrum()
{
    if (initialised)
        return FSOUND_DSP_GetSpectrum();
    return silentSpectrum;
}

// Keeps both channel and playing as they are.
void MusicPlayer::Pause()
{
    if (initialised && channel != -1)
        FSOUND_SetPaused(channel, TRUE);
}

// Maps a library error code to its text by index. For example, code 9 gives "File not found",
// while 19 or any negative code gives "Unknown error".
const char* SoundErrorText(int code)
{
    static const char* const texts[] = {
        "No errors",
        "Cannot call this command after FSOUND_Init.  Call FSOUND_Close first.",
        "This command failed because FSOUND_Init was not called",
        "Error initializing output device.",
        "The output device is already in use and cannot be reused.",
        "Playing the sound failed.",
        "Soundcard does not support the features needed for this soundsystem (16bit stereo output)",
        "Error setting cooperative level for hardware.",
        "Error creating hardware sound buffer.",
        "File not found",
        "Unknown file format",
        "Error loading file",
        "Not enough memory ",
        "The version number of this file format is not supported",
        "An invalid parameter was passed to this function",
        "Tried to use an EAX command on a non EAX enabled channel or output.",
        "Failed to allocate a new channel",
        "Recording not supported on this device",
        "Required Mediaplayer codec is not installed",
    };
    if (code < 0 || code >= (int) (sizeof(texts) / sizeof(texts[0])))
        return "Unknown error";
    return texts[code];
}
