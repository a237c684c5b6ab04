/*
 * Builds every sound sample by sample at synthRate. Small primitives (seeded noise, band-limited
 * oscillators, ADSR, a state-variable filter and a biquad) feed voice renderers, each of which
 * returns a mono float buffer. AddVoice and AddDuck write those buffers into a SynthMix made of a
 * drum bus, a music bus, reverb and delay sends and a duck gain, so ResizeMix must run first:
 * frames outside the buffers are dropped. MixDown then ducks the music, adds the reverb and
 * ping-pong delay tails and fills the master. LimitPeaks runs last on the master. Every noise
 * source starts from a fixed seed, so a given set of calls always renders the same output.
 */
#include "synth.h"

#include <algorithm>
#include <cmath>
#include <deque>

// ---- building blocks -------------------------------------------------------

float NextNoise(SynthNoise& noise)
{
    // A 32-bit linear congruential step; unsigned arithmetic wraps modulo 2^32.
    noise.state = noise.state * 1664525u + 1013904223u;
    // Drops the low 8 bits, whose periods are short, and keeps 24 bits. Dividing by 2^23 gives [0,
    // 2), so the result lies in [-1, 1).
    return (float)((noise.state >> 8) & 0xFFFFFF) / 8388608.0f - 1.0f;
}

float SineWave(double phase)
{
    // Wrapping the phase to [0, 1) first keeps the sine's argument small however far the caller's
    // phase has run.
    return (float)std::sin(2.0 * M_PI * (phase - std::floor(phase)));
}

// Polynomial band-limited step: takes the aliasing edge off a naive jump.
static double PolyBlep(double t, double dt)
{
    // t is the position in the cycle and dt the phase step per sample. Within one sample after the
    // wrap the correction runs from -1 to 0, and within one sample before it from 0 to 1. At t = 0
    // the saw 2t - 1 = -1 minus -1 gives 0, halfway across the jump.
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

float SawWave(double phase, double step)
{
    double t = phase - std::floor(phase);
    return (float)(2.0 * t - 1.0 - PolyBlep(t, step));
}

float SquareWave(double phase, double step, float width)
{
    double t = phase - std::floor(phase);
    // The rising edge sits at the wrap, and the falling edge at t = width. Shifting by 1 - width
    // moves that second edge onto u's wrap. With width 0.35, t = 0.35 gives u = 1.0, which wraps
    // to 0.
    double v = t < width ? 1.0 : -1.0;
    double u = t + 1.0 - width;
    v += PolyBlep(t, step) - PolyBlep(u - std::floor(u), step);
    // The pulse averages width · 1 + (1 - width) · -1 = 2 · width - 1. For 0.35 that is -0.3, so
    // 0.3 is added back.
    return (float)(v - (2.0 * width - 1.0));  // no DC: a narrow pulse would thump the low bins
}

static float HeldLevel(const Adsr& env, float t)
{
    // Linear rise from 0 to 1 over the attack, a linear fall to the sustain level over the decay,
    // then a flat sustain.
    if (t < env.attack)
        return t / env.attack;
    t -= env.attack;
    if (t < env.decay)
        return 1.0f - (1.0f - env.sustain) * t / env.decay;
    return env.sustain;
}

// t and gate are both seconds from the note's start. After the gate closes, the level falls
// linearly over `release`, starting from wherever the held curve had reached. A note released
// during its attack therefore fades from that partial level without a jump. At t = gate + release
// / 2 the level is half the level at the gate.
float AdsrLevel(const Adsr& env, float t, float gate)
{
    if (t < 0)
        return 0;
    if (t < gate)
        return HeldLevel(env, t);
    float fall = 1.0f - (t - gate) / env.release;
    return fall > 0 ? HeldLevel(env, gate) * fall : 0.0f;
}

SvfOutput RunSvf(Svf& f, float in, float cutoffHz, float resonance)
{
    float limit = 0.45f * synthRate;
    // The upper limit keeps tan's argument at most 0.45π, just short of π/2 where it goes to
    // infinity. The 10 Hz floor keeps g above zero.
    float hz = cutoffHz < 10.0f ? 10.0f : (cutoffHz > limit ? limit : cutoffHz);
    float g = std::tan((float)M_PI * hz / synthRate);
    // Resonance 0 gives damping k = 2. The floor of 0.05 means every resonance above 0.975 rings
    // the same.
    float k = 2.0f - 2.0f * resonance;
    if (k < 0.05f)
        k = 0.05f;
    float a1 = 1.0f / (1.0f + g * (g + k));
    float a2 = g * a1;
    float a3 = g * a2;
    // A trapezoidal-integrator state-variable filter. ic1 and ic2 are the two integrator states,
    // each advanced as 2v - ic. The high output is the input minus the damped band and the low.
    float v3 = in - f.ic2;
    float v1 = a1 * f.ic1 + a2 * v3;
    float v2 = f.ic2 + a2 * f.ic1 + a3 * v3;
    f.ic1 = 2.0f * v1 - f.ic1;
    f.ic2 = 2.0f * v2 - f.ic2;
    return {v2, v1, in - k * v1 - v2};
}

float RunBiquad(Biquad& q, float x)
{
    // Transposed direct form II with double state. The coefficients are used as if a0 were 1.
    double y = q.b0 * x + q.z1;
    q.z1 = q.b1 * x - q.a1 * y + q.z2;
    q.z2 = q.b2 * x - q.a2 * y;
    return (float)y;
}

// ---- voices ----------------------------------------------------------------

static int Frames(float seconds)
{
    // Truncates, so the length can be up to one frame short of the exact time.
    return (int)(seconds * synthRate);
}

std::vector<float> RenderKick(float velocity, float tuneHz)
{
    const float seconds = 0.6f, fade = 0.1f;
    std::vector<float> out(Frames(seconds));
    double phase = 0;
    SynthNoise noise = {0x4b1c};
    for (size_t i = 0; i < out.size(); i++) {
        float t = (float)i / synthRate;
        // The pitch starts at four times tuneHz and settles with an 18 ms time constant. For 50 Hz
        // that is 200 Hz at the start and about 105 Hz after 18 ms.
        float hz = tuneHz * (1.0f + 3.0f * std::exp(-t / 0.018f));
        phase += hz / synthRate;
        // A 2 ms rise, a 200 ms decay, and a linear fade over the last 0.1 s, so the buffer ends
        // at zero.
        float env = std::exp(-t / 0.2f) * std::min(1.0f, t / 0.002f) * std::min(1.0f, (seconds - t) / fade);
        float body = 0.85f * SineWave(phase) * env;
        float click = NextNoise(noise) * std::exp(-t / 0.003f) * 0.15f;
        // Dividing by tanh(1.6) makes a full-scale input of 1 come out at exactly velocity. The
        // fixed seed gives every kick the same click.
        out[i] = velocity * std::tanh(1.6f * (body + click)) / std::tanh(1.6f);
    }
    return out;
}

std::vector<float> RenderClap(float velocity, uint32_t seed)
{
    std::vector<float> out(Frames(0.45f));
    SynthNoise noise = {seed};
    Svf band = {};
    for (size_t i = 0; i < out.size(); i++) {
        float t = (float)i / synthRate;
        // three quick hands, then the room
        float env = std::exp(-std::fmod(t, 0.011f) / 0.004f) * (t < 0.033f ? 1.0f : 0.0f);
        if (t >= 0.033f)
            env = 0.8f * std::exp(-(t - 0.033f) / 0.11f);
        out[i] = velocity * 2.2f * env * RunSvf(band, NextNoise(noise), 1300.0f, 0.35f).band;
    }
    return out;
}

std::vector<float> RenderSnare(float velocity, uint32_t seed)
{
    std::vector<float> out(Frames(0.35f));
    SynthNoise noise = {seed};
    Svf high = {};
    double phase = 0;
    for (size_t i = 0; i < out.size(); i++) {
        float t = (float)i / synthRate;
        // The tone sweeps from 245 Hz down to 185 Hz within about 10 ms.
        phase += (185.0 + 60.0 * std::exp(-t / 0.01f)) / synthRate;
        float tone = SineWave(phase) * std::exp(-t / 0.05f);
        float rattle = RunSvf(high, NextNoise(noise), 1800.0f, 0.1f).high * std::exp(-t / 0.1f);
        out[i] = velocity * (0.6f * tone + 0.7f * rattle);
    }
    return out;
}

std::vector<float> RenderHat(float velocity, bool open, uint32_t seed)
{
    // An open hat decays with 160 ms inside a 0.7 s buffer, a closed one with 22 ms inside 0.15 s.
    float decay = open ? 0.16f : 0.022f;
    std::vector<float> out(Frames(open ? 0.7f : 0.15f));
    SynthNoise noise = {seed};
    Svf high = {};
    for (size_t i = 0; i < out.size(); i++) {
        float t = (float)i / synthRate;
        float env = std::exp(-t / decay) * std::min(1.0f, t / 0.0005f);
        out[i] = velocity * env * RunSvf(high, NextNoise(noise), 7500.0f, 0.25f).high;
    }
    return out;
}

std::vector<float> RenderMetal(float velocity, float topHz, float decaySeconds)
{
    // Ratios of a struck plate; the low partials ring longer than the top one.
    static const float ratio[5] = {0.2217f, 0.3641f, 0.5269f, 0.7403f, 1.0f};
    static const float level[5] = {0.30f, 0.26f, 0.22f, 0.20f, 0.55f};
    static const float ring[5] = {2.2f, 1.8f, 1.4f, 1.2f, 1.0f};
    // The slowest partial decays with 2.2 · decaySeconds. Seven of those time constants bring it
    // below 0.1 % (e^-7 ≈ 0.0009) before the buffer ends.
    std::vector<float> out(Frames(decaySeconds * 2.2f * 7.0f));
    for (size_t i = 0; i < out.size(); i++) {
        float t = (float)i / synthRate;
        float v = 0;
        for (int p = 0; p < 5; p++)
            v += level[p] * std::exp(-t / (decaySeconds * ring[p])) *
                 SineWave(ratio[p] * topHz * t + 0.13 * p);
        out[i] = velocity * v * std::min(1.0f, t / 0.0008f);
    }
    return out;
}

std::vector<float> RenderCrash(float velocity, uint32_t seed)
{
    std::vector<float> out(Frames(2.6f));
    SynthNoise noise = {seed};
    Svf high = {}, band = {};
    for (size_t i = 0; i < out.size(); i++) {
        float t = (float)i / synthRate;
        float n = NextNoise(noise);
        // A high-passed wash at 3500 Hz plus a resonant band at 6200 Hz. The 0.75 s decay covers
        // about 3.5 time constants of the 2.6 s buffer.
        float v = RunSvf(high, n, 3500.0f, 0.1f).high + 0.5f * RunSvf(band, n, 6200.0f, 0.6f).band;
        out[i] = velocity * 0.8f * v * std::exp(-t / 0.75f) * std::min(1.0f, t / 0.001f);
    }
    return out;
}

std::vector<float> RenderBass(float hz, float seconds, float cutoffHz, float velocity)
{
    Adsr env = {0.003f, 0.12f, 0.75f, 0.04f};
    // The buffer holds the note plus its release, so the tail is not cut. `seconds` is the gate.
    std::vector<float> out(Frames(seconds + env.release));
    Svf filter = {};
    double step = hz / synthRate;
    for (size_t i = 0; i < out.size(); i++) {
        float t = (float)i / synthRate;
        // The phase is derived from the frame index, so it cannot drift. The cutoff starts at four
        // times cutoffHz and settles with 70 ms.
        double phase = step * i;
        float raw = 0.55f * SawWave(phase, step) + 0.6f * SineWave(phase);
        float cutoff = cutoffHz * (1.0f + 3.0f * std::exp(-t / 0.07f));
        out[i] = velocity * AdsrLevel(env, t, seconds) * RunSvf(filter, raw, cutoff, 0.35f).low;
    }
    return out;
}

std::vector<float> RenderPadNote(float hz, float seconds, float cutoffHz, float detuneCents)
{
    Adsr env = {0.35f, 0.6f, 0.8f, 0.7f};
    std::vector<float> out(Frames(seconds + env.release));
    Svf filter = {};
    // One saw is raised and the other lowered by detuneCents, so they sit twice that far apart: 10
    // cents gives a 20-cent gap. The 0.31 phase offset keeps their edges from coinciding at the
    // start.
    double spread = std::pow(2.0, detuneCents / 1200.0);
    double stepA = hz * spread / synthRate, stepB = hz / spread / synthRate;
    for (size_t i = 0; i < out.size(); i++) {
        float t = (float)i / synthRate;
        float raw = 0.5f * (SawWave(stepA * i + 0.31, stepA) + SawWave(stepB * i, stepB));
        // The cutoff wobbles by ±15 % at 0.3 Hz.
        float cutoff = cutoffHz * (1.0f + 0.15f * std::sin(2.0f * (float)M_PI * 0.3f * t));
        out[i] = AdsrLevel(env, t, seconds) * RunSvf(filter, raw, cutoff, 0.15f).low;
    }
    return out;
}

std::vector<float> RenderPluck(float hz, float seconds, float cutoffHz, float resonance,
                               float velocity)
{
    Adsr env = {0.002f, 0.18f, 0.35f, 0.08f};
    std::vector<float> out(Frames(seconds + env.release));
    Svf filter = {};
    double step = hz / synthRate;
    for (size_t i = 0; i < out.size(); i++) {
        float t = (float)i / synthRate;
        float raw = SquareWave(step * i, step, 0.35f);
        // A 35 % pulse whose cutoff starts at five times cutoffHz and settles with 50 ms.
        float cutoff = cutoffHz * (1.0f + 4.0f * std::exp(-t / 0.05f));
        out[i] = velocity * AdsrLevel(env, t, seconds) * RunSvf(filter, raw, cutoff, resonance).low;
    }
    return out;
}

std::vector<float> RenderLead(float hz, float seconds, float velocity)
{
    Adsr env = {0.01f, 0.25f, 0.7f, 0.15f};
    std::vector<float> out(Frames(seconds + env.release));
    Svf filter = {};
    double phaseA = 0, phaseB = 0.4;
    for (size_t i = 0; i < out.size(); i++) {
        float t = (float)i / synthRate;
        // A ±0.4 % vibrato at 5.2 Hz starts after 0.2 s. Because the step changes every sample,
        // the phases are accumulated rather than derived. The 1.0031 and 0.9969 factors detune the
        // two saws about 5 cents each way.
        float vibrato = t > 0.2f ? 0.004f * std::sin(2.0f * (float)M_PI * 5.2f * t) : 0.0f;
        double stepA = hz * (1.0031 + vibrato) / synthRate, stepB = hz * (0.9969 + vibrato) / synthRate;
        phaseA += stepA;
        phaseB += stepB;
        float raw = 0.5f * (SawWave(phaseA, stepA) + SawWave(phaseB, stepB));
        out[i] = velocity * AdsrLevel(env, t, seconds) * RunSvf(filter, raw, 3200.0f, 0.2f).low;
    }
    return out;
}

std::vector<float> RenderSine(float hz, float seconds, float amplitude)
{
    std::vector<float> out(Frames(seconds));
    for (size_t i = 0; i < out.size(); i++)
        out[i] = amplitude * SineWave((double)hz * i / synthRate);
    return out;
}

// ---- mixing ----------------------------------------------------------------

void ResizeTrack(StereoTrack& track, int frames)
{
    // assign also zeroes existing samples, so a resized track starts silent.
    track.left.assign(frames, 0.0f);
    track.right.assign(frames, 0.0f);
}

void ResizeMix(SynthMix& mix, int frames)
{
    ResizeTrack(mix.drums, frames);
    ResizeTrack(mix.music, frames);
    mix.reverbSend.assign(frames, 0.0f);
    mix.delaySend.assign(frames, 0.0f);
    // The duck starts at 1, meaning no attenuation; AddDuck can only lower it.
    mix.duck.assign(frames, 1.0f);
}

int TrackFrames(const StereoTrack& track)
{
    return (int)track.left.size();
}

void AddVoice(SynthMix& mix, SynthBus bus, int frame, const std::vector<float>& mono, float gain,
              float pan, float reverb, float delay)
{
    StereoTrack& track = bus == busDrums ? mix.drums : mix.music;
    // Constant-power pan. Pan -1 sends √2 · gain to the left only, and pan 0 gives gain on both
    // sides, since cos(π/4) · √2 = 1. The sends take the gain but not the pan.
    float angle = (pan + 1.0f) * (float)M_PI / 4.0f;
    float left = gain * std::cos(angle) * (float)M_SQRT2, right = gain * std::sin(angle) * (float)M_SQRT2;
    int frames = TrackFrames(track);
    for (size_t i = 0; i < mono.size(); i++) {
        int n = frame + (int)i;
        // Samples before frame 0 are skipped and the loop stops at the track's end. A voice is
        // clipped to the track, never lengthens it.
        if (n < 0)
            continue;
        if (n >= frames)
            break;
        track.left[n] += left * mono[i];
        track.right[n] += right * mono[i];
        mix.reverbSend[n] += reverb * gain * mono[i];
        mix.delaySend[n] += delay * gain * mono[i];
    }
}

void AddDuck(SynthMix& mix, int frame, float depth, float seconds)
{
    int length = Frames(seconds);
    for (int i = 0; i < length; i++) {
        int n = frame + i;
        if (n < 0 || n >= (int)mix.duck.size())
            break;
        // The depth eases out quadratically: with depth 0.6, the first frame gets 0.4 and halfway
        // gets 1 - 0.6 · 0.25 = 0.85. Taking the minimum keeps the deepest of any overlapping
        // ducks.
        float rest = 1.0f - (float)i / length;
        mix.duck[n] = std::min(mix.duck[n], 1.0f - depth * rest * rest);
    }
}

namespace {

// A feedback delay line: `at` is the read/write position, and `store` is a one-pole low-pass
// inside the feedback path.
struct Comb {
    std::vector<float> line;
    int at;
    float store;
};

struct Allpass {
    std::vector<float> line;
    int at;
};

float RunComb(Comb& c, float in, float feedback, float damping)
{
    float out = c.line[c.at];
    // Damping 0 leaves the feedback unfiltered; values towards 1 darken the tail faster.
    c.store = out * (1.0f - damping) + c.store * damping;
    c.line[c.at] = in + c.store * feedback;
    if (++c.at == (int)c.line.size())
        c.at = 0;
    return out;
}

float RunAllpass(Allpass& a, float in)
{
    float delayed = a.line[a.at];
    // A fixed feedback of 0.5. The output is the delayed sample minus the input.
    a.line[a.at] = in + delayed * 0.5f;
    if (++a.at == (int)a.line.size())
        a.at = 0;
    return delayed - in;
}

}  // namespace

void AddReverb(const std::vector<float>& send, StereoTrack& out, float roomSize, float damping)
{
    // Eight parallel combs and four allpasses per side; the right side is
    // slightly longer so the tail is wide.
    static const int combLength[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    static const int allpassLength[4] = {556, 441, 341, 225};
    // The lengths are in samples, so the room's delay times scale with synthRate. The 23-sample
    // offset on the right side decorrelates the two tails.
    const int spread = 23;
    Comb combs[2][8];
    Allpass allpasses[2][4];
    for (int side = 0; side < 2; side++) {
        for (int i = 0; i < 8; i++)
            combs[side][i] = {std::vector<float>(combLength[i] + side * spread, 0.0f), 0, 0.0f};
        for (int i = 0; i < 4; i++)
            allpasses[side][i] = {std::vector<float>(allpassLength[i] + side * spread, 0.0f), 0};
    }
    // Only the overlap of send and track is processed, so the tail never runs past the track's
    // end.
    int frames = std::min((int)send.size(), TrackFrames(out));
    for (int n = 0; n < frames; n++) {
        // The input is scaled down by 0.015 because eight combs feeding back at roomSize add up.
        // The 3.0 gain below restores the level.
        float in = send[n] * 0.015f;
        for (int side = 0; side < 2; side++) {
            float acc = 0;
            for (int i = 0; i < 8; i++)
                acc += RunComb(combs[side][i], in, roomSize, damping);
            for (int i = 0; i < 4; i++)
                acc = RunAllpass(allpasses[side][i], acc);
            (side == 0 ? out.left : out.right)[n] += 3.0f * acc;
        }
    }
}

void AddPingPongDelay(const std::vector<float>& send, StereoTrack& out, int delayFrames,
                      float feedback, float lowpassHz)
{
    // The send enters only the left line. Each filtered echo is written into the other side's
    // line, so one input sample returns on the left after D frames, on the right after 2D at 0.45,
    // and on the left after 3D at 0.45².
    std::vector<float> left(delayFrames, 0.0f), right(delayFrames, 0.0f);
    // A one-pole low-pass coefficient. Each pass through the loop darkens the echo further.
    float smooth = std::exp(-2.0f * (float)M_PI * lowpassHz / synthRate);
    float toneL = 0, toneR = 0;
    int at = 0;
    int frames = std::min((int)send.size(), TrackFrames(out));
    for (int n = 0; n < frames; n++) {
        float echoL = left[at], echoR = right[at];
        toneL = echoL * (1.0f - smooth) + toneL * smooth;
        toneR = echoR * (1.0f - smooth) + toneR * smooth;
        left[at] = send[n] + toneR * feedback;  // each echo crosses sides
        right[at] = toneL * feedback;
        out.left[n] += toneL;
        out.right[n] += toneR;
        if (++at == delayFrames)
            at = 0;
    }
}

void MixDown(const SynthMix& mix, StereoTrack& master)
{
    // The master takes the music track's length. ResizeMix gives the drums, sends and duck the
    // same length.
    int frames = TrackFrames(mix.music);
    ResizeTrack(master, frames);
    for (int n = 0; n < frames; n++) {
        master.left[n] = mix.drums.left[n] + mix.music.left[n] * mix.duck[n];
        master.right[n] = mix.drums.right[n] + mix.music.right[n] * mix.duck[n];
    }
    // The sends are taken before ducking, so the reverb and echoes are not ducked.
    AddReverb(mix.reverbSend, master, 0.86f, 0.35f);
    AddPingPongDelay(mix.delaySend, master, Frames(0.375f), 0.45f, 5000.0f);
}

void LimitPeaks(StereoTrack& track, float ceiling, int lookaheadFrames, float releaseSeconds)
{
    int frames = TrackFrames(track);
    if (frames == 0)
        return;
    std::vector<float> gain(frames);
    for (int n = 0; n < frames; n++) {
        float peak = std::max(std::fabs(track.left[n]), std::fabs(track.right[n]));
        // For example, a ceiling of 0.9 and a peak of 1.2 need a gain of 0.75.
        gain[n] = peak > ceiling ? ceiling / peak : 1.0f;
    }
    // Minimum of the needed gain over the look-ahead window [n, n + L].
    std::vector<float> ahead(frames);
    std::deque<int> window;
    // Scanning backwards, the deque keeps indices whose gains increase from front to back. Its
    // front is the minimum within [n, n + L]. Each index enters and leaves once, so the pass is
    // linear.
    for (int n = frames - 1; n >= 0; n--) {
        while (!window.empty() && gain[window.back()] >= gain[n])
            window.pop_back();
        window.push_back(n);
        while (window.front() > n + lookaheadFrames)
            window.pop_front();
        ahead[n] = gain[window.front()];
    }
    // Recover slowly, never above what the window needs.
    float recover = 1.0f - std::exp(-1.0f / (releaseSeconds * synthRate));
    for (int n = 1; n < frames; n++)
        ahead[n] = std::min(ahead[n], ahead[n - 1] + (1.0f - ahead[n - 1]) * recover);
    // Average over the last L + 1 gains: every one of them is at most the
    // gain a peak L frames later needs, so the ramp ends below it in time.
    double sum = 0;
    int span = lookaheadFrames + 1;
    // Seeding the sum with span copies of ahead[0] treats the frames before the start as holding
    // ahead[0]. The std::max below keeps the index in range.
    for (int i = 0; i < span; i++)
        sum += ahead[0];
    for (int n = 0; n < frames; n++) {
        sum += ahead[n] - ahead[std::max(0, n - span)];
        // The minimum with gain[n] guarantees no sample exceeds the ceiling even where the average
        // lags. A 1.2 peak with gain 0.75 leaves at 0.9.
        float g = std::min((float)(sum / span), gain[n]);
        track.left[n] *= g;
        track.right[n] *= g;
    }
}
