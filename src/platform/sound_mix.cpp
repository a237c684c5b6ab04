// sound_mix.cpp — the software mixer: every unpaused channel's ring is summed,
// clipped to 16 bits, and the mono mix of the result is kept in a history ring
// that the spectrum reads at the frame being heard. Everything here works from
// memory: the decoder fills the rings on its own thread.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "platform/sound_internal.h"

// What of a stream's ring the mixer may read: nothing until the ring holds
// the run it plays (a restart empties it on the decoder's side first).
static bool RingHoldsItsRun(const FSOUND_STREAM* stream)
{
    return stream->ringGeneration.load(std::memory_order_acquire) == stream->mixGeneration;
}

static long long Available(const FSOUND_STREAM* stream)
{
    if (!RingHoldsItsRun(stream))
        return 0;
    return stream->writeFrame.load(std::memory_order_acquire) - stream->readFrame.load(std::memory_order_relaxed);
}

// Hands frames read back to the decoder (release: it writes over them only after this).
// Never for a ring that does not hold the stream's run: the decoder empties that.
static void MoveReadFrame(FSOUND_STREAM* stream, long long frames)
{
    if (frames != 0)
        stream->readFrame.store(stream->readFrame.load(std::memory_order_relaxed) + frames, std::memory_order_release);
}

// Moves a playing stream's music on by `frames`: forward drops what is in
// its ring now and the rest when the decoder brings it; back plays again what
// is still in the ring, which the decoder leaves alone for soundRewindFrames
// behind the read position. False where it cannot go back that far yet.
static bool MoveMusic(FSOUND_STREAM* stream, long long frames, bool apply)
{
    long long available = Available(stream);
    if (frames < 0) {
        if (-frames > soundRewindFrames || available - frames > soundRingFrames - soundMixBlock)
            return false;
        if (apply)
            MoveReadFrame(stream, frames);
        return true;
    }
    if (!apply)
        return true;
    long long n = available < frames ? available : frames;
    MoveReadFrame(stream, n);
    if (!stream->ended.load(std::memory_order_acquire))
        stream->behind += frames - n;
    return true;
}

// Adds the stream's next output frames to mix, read at `rate` music frames a
// frame from `phase` frames past its read position, each between its two
// nearest frames; returns how many it could make from the `available` decoded.
static int ReadAtRate(const FSOUND_STREAM* stream, long long available, float* mix, int frames, double phase,
                      double rate)
{
    long long readFrame = stream->readFrame.load(std::memory_order_relaxed);
    int i = 0;
    for (; i < frames; i++) {
        double place = phase + i * rate;
        long long at = (long long) place;
        if (at + 1 >= available)
            break;
        float t = (float) (place - (double) at);
        long long a = (readFrame + at) & (soundRingFrames - 1);
        long long b = (a + 1) & (soundRingFrames - 1);
        mix[i * 2] += stream->ring[a * 2] + (stream->ring[b * 2] - stream->ring[a * 2]) * t;
        mix[i * 2 + 1] += stream->ring[a * 2 + 1] + (stream->ring[b * 2 + 1] - stream->ring[a * 2 + 1]) * t;
    }
    return i;
}

// The channel's stream ended there: it falls silent and is free again, which
// the main thread learns from playedOut.
static void EndChannel(SoundChannel& channel)
{
    channel.stream->mixChannel = -1;
    channel.stream = nullptr;
    channel.playedOut.store(channel.play, std::memory_order_release);
}

// Sums `frames` frames of every playing channel into mix; frees channels whose
// stream ended. The music first moves on by what the clock asks
// (KeepMusicOnTheClock), where every playing stream can, and is read a little
// faster or slower than it was decoded while the clock asks for that.
static void MixChannels(float* mix, int frames)
{
    long long move = sound.musicSkip;
    for (int c = 0; c < soundMaxChannels && move; c++) {
        FSOUND_STREAM* stream = sound.channels[c].stream;
        if (stream && !sound.channels[c].paused && stream->flowing && !MoveMusic(stream, move, false))
            move = 0;  // not yet
    }
    sound.musicSkip -= move;
    if (move)
        sound.musicShift.fetch_add(move, std::memory_order_relaxed);
    double rate = sound.musicRate, phase = sound.musicPhase;
    bool atRate = rate != 1.0 || phase != 0.0;
    for (int c = 0; c < soundMaxChannels; c++) {
        SoundChannel& channel = sound.channels[c];
        FSOUND_STREAM* stream = channel.stream;
        if (!stream)
            continue;
        // What the clock moved on by while the decoder was late goes as it comes.
        long long inRing = Available(stream);
        long long late = inRing < stream->behind ? inRing : stream->behind;
        MoveReadFrame(stream, late);
        stream->behind -= late;
        if (channel.paused)
            continue;
        if (stream->flowing && move)
            MoveMusic(stream, move, true);
        // Whether the file ended, before what is there: the last block is in then.
        bool ended = RingHoldsItsRun(stream) && stream->ended.load(std::memory_order_acquire);
        long long available = Available(stream);
        long long readFrame = stream->readFrame.load(std::memory_order_relaxed);
        int n;
        if (atRate && stream->flowing) {
            n = ReadAtRate(stream, available, mix, frames, phase, rate);
            MoveReadFrame(stream, (long long) (phase + n * rate));
        } else {
            n = available < frames ? (int) available : frames;
            for (int i = 0; i < n; i++) {
                long long at = (readFrame + i) & (soundRingFrames - 1);
                mix[i * 2] += stream->ring[at * 2];
                mix[i * 2 + 1] += stream->ring[at * 2 + 1];
            }
            MoveReadFrame(stream, n);
        }
        stream->flowing = stream->flowing || n > 0;
        if (n == frames)
            continue;
        if (ended) {  // played once
            EndChannel(channel);
        } else if (stream->flowing) {
            // The decoder is late: the music keeps time with the clock and the
            // frames it owes are dropped when they come. (Before the first frame
            // of a run the start just waits for them.)
            NoteSoundEvent(soundDecoderLate, frames - n);
            stream->behind += frames - n;
            sound.missedFrames.fetch_add(frames - n, std::memory_order_relaxed);
        }
    }
    if (atRate) {
        double taken = phase + frames * rate;
        sound.musicShift.fetch_add((long long) taken - frames, std::memory_order_relaxed);
        sound.musicPhase = taken - (double) (long long) taken;
    }
}

// ---- commands from the main thread --------------------------------------------------

static void ApplyCommand(const SoundCommand& command)
{
    FSOUND_STREAM* stream = command.stream;
    SoundChannel& channel = sound.channels[command.channel];
    switch (command.kind) {
    case soundPlay:
        if (stream->mixChannel >= 0)
            sound.channels[stream->mixChannel].stream = nullptr;
        if (channel.stream)
            channel.stream->mixChannel = -1;
        channel.stream = stream;
        channel.paused = command.paused;
        channel.play = command.play;
        stream->mixChannel = command.channel;
        stream->flowing = false;
        if (stream->mixGeneration != command.generation) {
            // Started over: nothing of the old run is read from here on, and
            // the decoder may empty the ring for the new one.
            stream->mixGeneration = command.generation;
            stream->behind = 0;
            stream->mixerGeneration.store(command.generation, std::memory_order_release);
        }
        break;
    case soundPause:
        if (channel.stream)  // else it ended meanwhile
            channel.paused = command.paused;
        break;
    case soundClose:
        if (stream->mixChannel >= 0)
            sound.channels[stream->mixChannel].stream = nullptr;
        stream->mixChannel = -1;
        stream->letGo.store(true, std::memory_order_release);
        break;
    }
}

void ApplySoundCommands()
{
    unsigned applied = sound.commandsApplied.load(std::memory_order_relaxed);
    unsigned sent = sound.commandsSent.load(std::memory_order_acquire);
    if (applied == sent)
        return;
    for (; applied != sent; applied++)
        ApplyCommand(sound.commands[applied & (soundCommandSlots - 1)]);
    sound.commandsApplied.store(applied, std::memory_order_release);
}

bool MixerElsewhere()
{
    // While the sound thread runs, the output's thread mixes or, where it was lost, the sound thread.
    return sound.thread && sound.playWanted;
}

void SendSoundCommand(const SoundCommand& command)
{
    unsigned sent = sound.commandsSent.load(std::memory_order_relaxed);
    for (;;) {
        if (!MixerElsewhere())
            ApplySoundCommands();
        if (sent - sound.commandsApplied.load(std::memory_order_acquire) < (unsigned) soundCommandSlots)
            break;
        // Full: the mixer takes them at its next mix (the main thread may wait; the mixer never does).
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    sound.commands[sent & (soundCommandSlots - 1)] = command;
    sound.commandsSent.store(sent + 1, std::memory_order_release);
    if (!MixerElsewhere())
        ApplySoundCommands();
}

// Music time is the picture's clock: from the moment the output plays
// steadily, the music heard (the frame heard plus what the music was moved on
// by) keeps pace with the performance counter. Where the output fell behind
// it (an underrun), the music skips exactly what was lost, once: the skip
// counts as soon as it is mixed, so it is never asked for again. Only what
// stays lost is skipped: a server that was not scheduled for a moment reports
// a position that stood still, then plays what it missed at once (a sound
// card's buffer, a null sink, ran on meanwhile), so a shortfall is skipped
// only after it held, steady within musicSettledSeconds, for
// musicLossSeconds, and then only its least. (On a starved machine the
// readings scatter by tens of milliseconds while a stall lasts; SDL's
// measured model moves in steps of part of a buffer even when it is not.) A device
// that runs a little fast or slow (a null sink runs
// 1750 ppm fast) is followed without a jump: once it is more than 3 ms off,
// the music is read faster or slower in proportion (up to 0.5 %, a twelfth
// of a semitone; each frame between its two nearest) until it is within 1 ms
// again, and then exactly as decoded; one that keeps drifting is read at its
// own pace all along. Outputs with no clock of their own (SDL's dummy
// and disk) are paced by the clock instead and do not call this.
//
// A new stream on a PulseAudio server may play its first buffer, then nothing
// for a second or two, then take frames faster than real time (measured on a
// null sink): the clock is set only once the output has played what it was
// given at about its nominal rate (within 20 %: a loaded machine's server
// keeps no closer time) for half a second, and never again
// for that output.
const double musicSkipSeconds = 0.020;      // behind by more for musicLossSeconds: lost, skipped
const double musicLossSeconds = 0.150;
const double musicSettledSeconds = 0.030;
const double musicFollowSeconds = 0.003;    // off by more (either way): followed by rate
const double musicFollowedSeconds = 0.001;  // back within this: as decoded again
const double musicMostRateChange = 0.005;
const double musicCatchUpSeconds = 1.0;     // the rate makes up what is off in about this long
const double musicSteadySeconds = 0.5;
static bool musicAnchored = false;       // the mixer's, with those below
static bool musicClockKept = false;      // a new output goes on with the clock the lost one had
static double musicAnchorFrame = 0;      // the music heard at musicAnchorAt
static Uint64 musicAnchorAt = 0;
static double musicCandidateFrame = 0;   // where the output was first seen playing steadily
static Uint64 musicCandidateAt = 0;
static bool musicFallingBehind = false;  // behind by more than musicSkipSeconds since musicBehindSince
static Uint64 musicBehindSince = 0;
static double musicLeastBehind = 0;      // the least and the most it was behind since then, in frames
static double musicMostBehind = 0;

// Reads the music faster (behind > 0) or slower so that `behind` frames are
// made up in about musicCatchUpSeconds, within the limit.
static void FollowByRate(double behind)
{
    double seconds = behind / sound.mixRate;
    double change = seconds / musicCatchUpSeconds;
    if (change > musicMostRateChange)
        change = musicMostRateChange;
    if (change < -musicMostRateChange)
        change = -musicMostRateChange;
    bool following = sound.musicRate != 1.0;
    if (following ? std::fabs(seconds) < musicFollowedSeconds : std::fabs(seconds) <= musicFollowSeconds) {
        sound.musicRate = 1.0;
        sound.musicPhase = 0.0;  // less than a frame: nobody hears it go
        return;
    }
    sound.musicRate = 1.0 + change;
}

void NoteSoundEvent(SoundEventKind kind, long long frames)
{
    long long at = -1;
    for (const SoundChannel& channel : sound.channels) {
        const FSOUND_STREAM* stream = channel.stream;
        if (stream && !channel.paused && stream->flowing) {
            at = stream->readFrame.load(std::memory_order_relaxed) + stream->behind;
            break;
        }
    }
    SoundEvent* last = sound.eventCount ? &sound.events[sound.eventCount - 1] : nullptr;
    if (kind == soundDecoderLate && last && last->kind == kind && at - (last->musicFrame + last->frames) <= soundMixBlock) {
        last->frames += frames;
    } else if (sound.eventCount < soundEventSlots) {
        sound.events[sound.eventCount++] = {kind, at, frames};
    } else {
        sound.eventsDropped++;
    }
}

void KeepMusicOnTheClock()
{
    HeardClock clock = ReadHeardClock();
    if (!clock.set)
        return;
    double heard = clock.frame;
    Uint64 at = clock.at;
    // the output's position is within what it was given
    bool playsTheMix = heard <= (double) sound.mixedFrames.load(std::memory_order_relaxed);
    double frequency = (double) SDL_GetPerformanceFrequency();
    double music = heard + (double) (sound.musicShift + sound.musicSkip);
    if (!musicAnchored) {
        double seconds = (double) (at - musicCandidateAt) / frequency;
        double rate = (music - musicCandidateFrame) / (seconds * sound.mixRate);
        if (!sound.musicFirstSeen || !playsTheMix || seconds > 2 * musicSteadySeconds ||
            (seconds > 0.05 && (rate < 0.8 || rate > 1.2))) {
            sound.musicFirstSeen = true;  // a new candidate
            musicCandidateFrame = music;
            musicCandidateAt = at;
            return;
        }
        if (seconds < musicSteadySeconds)
            return;
        musicAnchored = true;
        if (!musicClockKept) {
            musicAnchorFrame = music;
            musicAnchorAt = at;
            return;
        }
        // A new output after a loss: the music moves once to where the
        // clock is (what the old output held unplayed, the new one's latency).
        double due = musicAnchorFrame + (double) (at - musicAnchorAt) * sound.mixRate / frequency;
        sound.musicSkip += (long long) (due - music);
        return;
    }
    double due = musicAnchorFrame + (double) (at - musicAnchorAt) * sound.mixRate / frequency;
    double behind = due - music;
    // Lost: skipped once, what stayed lost. (Ahead, the music is never played
    // twice: it is read slower until the clock has caught up.)
    if (behind > musicSkipSeconds * sound.mixRate) {
        musicLeastBehind = std::min(musicLeastBehind, behind);
        musicMostBehind = std::max(musicMostBehind, behind);
        if (!musicFallingBehind || musicMostBehind - musicLeastBehind > musicSettledSeconds * sound.mixRate) {
            musicFallingBehind = true;  // (again) from this reading
            musicBehindSince = at;
            musicLeastBehind = musicMostBehind = behind;
        }
        if ((double) (at - musicBehindSince) < musicLossSeconds * frequency)
            return;
        musicFallingBehind = false;
        NoteSoundEvent(soundMusicSkipped, (long long) musicLeastBehind);
        sound.skippedFrames.fetch_add((long long) musicLeastBehind, std::memory_order_relaxed);
        sound.musicSkip += (long long) musicLeastBehind;
        sound.musicRate = 1.0;
        sound.musicPhase = 0.0;
        return;
    }
    musicFallingBehind = false;
    FollowByRate(behind);
}

long long MusicBehindTheClock(Uint64 now)
{
    if (!musicAnchored)
        return -1;
    double due = musicAnchorFrame + (double) (now - musicAnchorAt) * sound.mixRate / SDL_GetPerformanceFrequency();
    long long mixed = sound.mixedFrames.load(std::memory_order_relaxed);
    double behind = due - (double) (mixed + sound.musicShift + sound.musicSkip);
    return behind > 0 ? (long long) behind : 0;
}

void ForgetMusicClock(bool keepClock)
{
    musicClockKept = keepClock && musicAnchored;
    musicAnchored = false;
    musicFallingBehind = false;
    sound.musicFirstSeen = false;
    sound.musicRate = 1.0;
    sound.musicPhase = 0.0;
}

// The measured model (sound/output_sdl.cpp): a callback that ran late makes
// the frame heard look earlier than it is, never later, so the clock follows
// the latest of the recent observations carried forward in time: it keeps the
// pace of the device and ignores scheduling delays. Only the last half second
// counts, so that a device that fell behind (an underrun on the server) is
// followed within that.
static const int clockObservations = 32;
static double observedFrame[clockObservations];  // the mixer's
static Uint64 observedAt[clockObservations];
static int observedCount = 0, observedNext = 0;

// The mixer's: readers see the fields of one write or retry (odd: a write is
// under way). A reader that loads a field stored here (acquire, release) sees
// the odd count too when it looks again.
static void WriteHeardClock(bool set, double frame, Uint64 at)
{
    unsigned count = sound.clockCount.load(std::memory_order_relaxed);
    sound.clockCount.store(count + 1, std::memory_order_relaxed);
    sound.clockSet.store(set, std::memory_order_release);
    sound.clockFrame.store(frame, std::memory_order_release);
    sound.clockAt.store(at, std::memory_order_release);
    sound.clockCount.store(count + 2, std::memory_order_release);
}

HeardClock ReadHeardClock()
{
    for (;;) {
        unsigned before = sound.clockCount.load(std::memory_order_acquire);
        HeardClock clock = {sound.clockSet.load(std::memory_order_acquire),
                            sound.clockFrame.load(std::memory_order_acquire),
                            sound.clockAt.load(std::memory_order_acquire)};
        if (!(before & 1) && sound.clockCount.load(std::memory_order_relaxed) == before)
            return clock;
        std::this_thread::yield();  // only another thread reads while the mixer writes
    }
}

void ObserveHeardClock(long long frame, Uint64 now)
{
    observedFrame[observedNext] = (double) frame;
    observedAt[observedNext] = now;
    observedNext = (observedNext + 1) % clockObservations;
    if (observedCount < clockObservations)
        observedCount++;

    double framesPerTick = (double) sound.mixRate / (double) SDL_GetPerformanceFrequency();
    Uint64 maxAge = SDL_GetPerformanceFrequency() / 2;
    double best = -1e300;
    for (int i = 0; i < observedCount; i++) {
        Uint64 age = now - observedAt[i];
        if (age > maxAge)
            continue;
        double projected = observedFrame[i] + age * framesPerTick;
        if (projected > best)
            best = projected;
    }
    WriteHeardClock(true, best, now);
}

void SetHeardClock(double frame, Uint64 now)
{
    WriteHeardClock(true, frame, now);
}

void ResetHeardClock()
{
    WriteHeardClock(false, 0, 0);
    observedCount = observedNext = 0;
}

long long HeardFrame(Uint64 now)
{
    HeardClock clock = ReadHeardClock();
    long long mixed = sound.mixedFrames.load(std::memory_order_acquire);
    if (!clock.set)
        return sound.output == FSOUND_OUTPUT_NOSOUND_NONREALTIME ? mixed : 0;
    double framesPerTick = (double) sound.mixRate / (double) SDL_GetPerformanceFrequency();
    double heard = clock.frame + (double) (now - clock.at) * framesPerTick;
    // Never past what was mixed (a device that stopped asking has stopped playing).
    if (heard > (double) mixed)
        heard = (double) mixed;
    return heard < 0 ? 0 : (long long) heard;
}

long long MixSound(short* pcm, int frames)
{
    ApplySoundCommands();
    long long start = sound.mixedFrames.load(std::memory_order_relaxed);
    long long position = start;
    for (int done = 0; done < frames; done += soundMixBlock) {
        int n = frames - done < soundMixBlock ? frames - done : soundMixBlock;
        float mix[soundMixBlock * 2];
        memset(mix, 0, sizeof(float) * n * 2);
        MixChannels(mix, n);

        float mono[soundMixBlock];
        for (int i = 0; i < n; i++) {
            float left = mix[i * 2] > 32767 ? 32767 : mix[i * 2] < -32768 ? -32768 : mix[i * 2];
            float right = mix[i * 2 + 1] > 32767 ? 32767 : mix[i * 2 + 1] < -32768 ? -32768 : mix[i * 2 + 1];
            if (pcm) {
                pcm[(done + i) * 2] = (short) left;
                pcm[(done + i) * 2 + 1] = (short) right;
            }
            mono[i] = (left + right) * (0.5f / 32768.0f);
        }

        // A reader that copied a slot written here (acquire, release) finds
        // mixedFrames at least at this block when it looks again (FSOUND_DSP_GetSpectrum).
        for (int i = 0; i < n; i++)
            sound.history[(position + i) & (soundHistoryFrames - 1)].store(mono[i], std::memory_order_release);
        position += n;
        sound.mixedFrames.store(position, std::memory_order_release);
    }
    return start;
}
