// The music generator's software synthesiser. Voices render offline, note by
// note, into the buses of a SynthMix; effects and the limiter then run over
// whole buses. Deterministic: no clocks, no global state, noise from seeds.
//
//   SynthMix mix; ResizeMix(mix, frames);
//   AddVoice(mix, bus, frame, RenderKick(1.0f, 55), gain, pan, reverb, delay);
//   ... MixDown(mix, master); LimitPeaks(master, 0.84f, 88, 0.08f);
#pragma once

#include <cstdint>
#include <vector>

const int synthRate = 44100;

// ---- building blocks -------------------------------------------------------

struct SynthNoise {
    uint32_t state;
};
float NextNoise(SynthNoise& noise);  // white, -1..1

// phase in cycles; step = frequency / synthRate (for the band limiting)
float SineWave(double phase);
float SawWave(double phase, double step);
float SquareWave(double phase, double step, float width);

struct Adsr {
    float attack, decay, sustain, release;  // seconds, seconds, level, seconds
};
// t: seconds since note on; gate: seconds the note is held.
float AdsrLevel(const Adsr& env, float t, float gate);

// Resonant state-variable filter (trapezoidal); zero-initialise.
struct Svf {
    float ic1, ic2;
};
struct SvfOutput {
    float low, band, high;
};
// resonance 0 (none) .. 1 (self-oscillating edge)
SvfOutput RunSvf(Svf& filter, float in, float cutoffHz, float resonance);

struct Biquad {
    double b0, b1, b2, a1, a2;  // normalised by a0
    double z1, z2;
};
float RunBiquad(Biquad& q, float x);

// ---- voices: each returns the mono samples of one note ---------------------

std::vector<float> RenderKick(float velocity, float tuneHz);
std::vector<float> RenderClap(float velocity, uint32_t seed);
std::vector<float> RenderSnare(float velocity, uint32_t seed);
std::vector<float> RenderHat(float velocity, bool open, uint32_t seed);
// Struck metal: inharmonic partials, the brightest at topHz.
std::vector<float> RenderMetal(float velocity, float topHz, float decaySeconds);
std::vector<float> RenderCrash(float velocity, uint32_t seed);
std::vector<float> RenderBass(float hz, float seconds, float cutoffHz, float velocity);
// One chord tone of the pad: two detuned saws, slow envelope, gentle low-pass.
std::vector<float> RenderPadNote(float hz, float seconds, float cutoffHz, float detuneCents);
// Plucked square with a resonant filter sweep: arpeggios and stabs.
std::vector<float> RenderPluck(float hz, float seconds, float cutoffHz, float resonance,
                               float velocity);
std::vector<float> RenderLead(float hz, float seconds, float velocity);
std::vector<float> RenderSine(float hz, float seconds, float amplitude);

// ---- mixing ----------------------------------------------------------------

struct StereoTrack {
    std::vector<float> left, right;
};

enum SynthBus { busDrums, busMusic };  // music is ducked by the kick

struct SynthMix {
    StereoTrack drums, music;
    std::vector<float> reverbSend, delaySend;  // mono sends
    std::vector<float> duck;                   // gain per frame on the music bus
};

void ResizeTrack(StereoTrack& track, int frames);
void ResizeMix(SynthMix& mix, int frames);
int TrackFrames(const StereoTrack& track);

// pan -1 (left) .. 1 (right), constant power; sends are linear amounts.
void AddVoice(SynthMix& mix, SynthBus bus, int frame, const std::vector<float>& mono, float gain,
              float pan, float reverb, float delay);
// Dips the music bus after a kick at frame: depth 0..1, recovering over seconds.
void AddDuck(SynthMix& mix, int frame, float depth, float seconds);

void AddReverb(const std::vector<float>& send, StereoTrack& out, float roomSize, float damping);
void AddPingPongDelay(const std::vector<float>& send, StereoTrack& out, int delayFrames,
                      float feedback, float lowpassHz);
// Sums buses, sends' returns included, into master.
void MixDown(const SynthMix& mix, StereoTrack& master);

// Look-ahead peak limiter: no sample of the result exceeds ceiling (linear).
void LimitPeaks(StereoTrack& track, float ceiling, int lookaheadFrames, float releaseSeconds);
