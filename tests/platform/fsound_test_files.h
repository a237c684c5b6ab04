// Test files for the sound layer and the music player: tones and noise written
// as WAV, encoded to MP3 by `lame`, decoded for reference by `ffmpeg`.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <unistd.h>
#include <algorithm>
#include <string>
#include <vector>

namespace soundtest {

inline std::string TempDirectory()
{
    static std::string dir;
    if (dir.empty()) {
        char pattern[] = "/tmp/ostraven-sound-XXXXXX";
        const char* made = mkdtemp(pattern);
        dir = made ? made : "/tmp";
        static pid_t owner = getpid();  // forked children exit too: only the maker removes it
        if (made)
            atexit([] {
                if (getpid() == owner)
                    std::system(("rm -rf '" + dir + "'").c_str());
            });
    }
    return dir;
}

inline std::string TempPath(const std::string& name)
{
    return TempDirectory() + "/" + name;
}

inline std::vector<unsigned char> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write((const char*) bytes.data(), bytes.size());
}

// Interleaved stereo 16-bit, as read from a raw s16le file.
inline std::vector<short> ReadPcm(const std::string& path)
{
    std::vector<unsigned char> bytes = ReadBytes(path);
    std::vector<short> pcm(bytes.size() / 2);
    for (size_t i = 0; i < pcm.size(); i++)
        pcm[i] = (short) (bytes[i * 2] | (bytes[i * 2 + 1] << 8));
    return pcm;
}

inline void WriteWav(const std::string& path, const std::vector<short>& stereo, int rate = 44100)
{
    std::vector<unsigned char> b;
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; i++) b.push_back((v >> (8 * i)) & 255); };
    auto u16 = [&](uint32_t v) { for (int i = 0; i < 2; i++) b.push_back((v >> (8 * i)) & 255); };
    uint32_t dataBytes = (uint32_t) stereo.size() * 2;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    u32(36 + dataBytes);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16); u16(1); u16(2); u32(rate); u32(rate * 4); u16(4); u16(16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    u32(dataBytes);
    for (short s : stereo)
        u16((uint16_t) s);
    WriteBytes(path, b);
}

struct Tone {
    double hz;
    double amplitude;  // of full scale
};

// Stereo, the same sum of sines in both channels, between `from` and `to` seconds.
inline std::vector<short> Tones(double seconds, std::vector<Tone> tones, double from = 0, double to = 1e9,
                                int rate = 44100)
{
    int frames = (int) (seconds * rate);
    std::vector<short> pcm(frames * 2);
    for (int i = 0; i < frames; i++) {
        double t = (double) i / rate, v = 0;
        if (t >= from && t < to)
            for (const Tone& tone : tones)
                v += tone.amplitude * std::sin(2 * M_PI * tone.hz * t);
        pcm[i * 2] = pcm[i * 2 + 1] = (short) std::lround(v * 32767);
    }
    return pcm;
}

// Different noise in each channel.
inline std::vector<short> Noise(double seconds, double amplitude, unsigned seed = 7)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(-amplitude, amplitude);
    std::vector<short> pcm((size_t) (seconds * 44100) * 2);
    for (short& s : pcm)
        s = (short) std::lround(uniform(random) * 32767);
    return pcm;
}

inline int Run(const std::string& command)
{
    return std::system(command.c_str());
}

// An MP3 made by lame from the PCM; the path, or "" on failure.
inline std::string MakeMp3(const std::string& name, const std::vector<short>& stereo, int rate = 44100)
{
    std::string wav = TempPath(name + ".wav"), mp3 = TempPath(name);
    WriteWav(wav, stereo, rate);
    if (Run("lame --quiet -b 320 '" + wav + "' '" + mp3 + "'") != 0)
        return "";
    return mp3;
}

// ffmpeg's decode of the file as 44.1 kHz stereo 16-bit.
inline std::vector<short> DecodeWithFfmpeg(const std::string& mp3)
{
    std::string raw = mp3 + ".ffmpeg.raw";
    if (Run("ffmpeg -v error -y -i '" + mp3 + "' -f s16le -ac 2 -ar 44100 '" + raw + "'") != 0)
        return {};
    return ReadPcm(raw);
}

// Whether SDL itself opens its default audio device here (there is no sound card
// on the build machines: this is the real "no device" path).
inline bool DefaultAudioDeviceOpens()
{
    std::string saved = getenv("SDL_AUDIODRIVER") ? getenv("SDL_AUDIODRIVER") : "";
    unsetenv("SDL_AUDIODRIVER");
    bool opens = false;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        SDL_AudioSpec want = {};
        want.freq = 44100;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 1024;
        SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        opens = device != 0;
        if (device)
            SDL_CloseAudioDevice(device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    if (!saved.empty())
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    return opens;
}

inline int FirstSoundFrame(const std::vector<short>& stereo, int threshold = 64)
{
    for (size_t i = 0; i < stereo.size(); i++)
        if (std::abs(stereo[i]) > threshold)
            return (int) (i / 2);
    return -1;
}

inline int LastSoundFrame(const std::vector<short>& stereo, int threshold = 64)
{
    for (size_t i = stereo.size(); i > 0; i--)
        if (std::abs(stereo[i - 1]) > threshold)
            return (int) ((i - 1) / 2);
    return -1;
}

// The frame offset of `reference` inside `played` (searched within 2048 frames
// of `guess`, by default near the first sound of each) at which they agree
// best, by correlation over the first second of the reference.
inline int AlignmentOffset(const std::vector<short>& played, const std::vector<short>& reference, int guess = -1)
{
    if (guess < 0)
        guess = FirstSoundFrame(played) - FirstSoundFrame(reference);
    int best = guess;
    double bestScore = -1e300;
    int span = std::min<int>(44100, (int) reference.size() / 2);
    for (int offset = guess - 2048; offset <= guess + 2048; offset++) {
        if (offset < 0 || (size_t) (offset + span) * 2 > played.size())
            continue;
        double score = 0;
        for (int i = 0; i < span; i += 3)
            score += (double) played[(offset + i) * 2] * reference[i * 2];
        if (score > bestScore) {
            bestScore = score;
            best = offset;
        }
    }
    return best;
}

// Pearson correlation of played (from frame `offset`) and reference over `frames` frames, both channels.
inline double Correlation(const std::vector<short>& played, int offset, const std::vector<short>& reference,
                          int frames)
{
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    int n = 0;
    for (int i = 0; i < frames * 2; i++) {
        size_t p = (size_t) offset * 2 + i;
        if (p >= played.size() || (size_t) i >= reference.size())
            break;
        double a = played[p], b = reference[i];
        sa += a; sb += b; saa += a * a; sbb += b * b; sab += a * b;
        n++;
    }
    if (n == 0)
        return 0;
    double cov = sab / n - sa / n * sb / n;
    double va = saa / n - sa / n * sa / n, vb = sbb / n - sb / n * sb / n;
    return cov / std::sqrt(va * vb);
}

}  // namespace soundtest
