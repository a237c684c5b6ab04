/*
 * Turns the table of sections into a rendered stereo track. RenderSong sizes a SynthMix and calls
 * AddSection in table order. AddSection walks each section bar by bar and places drum, pad, bass,
 * arpeggio, lead and stab voices at exact sample frames through a SectionClock. Once everything is
 * mixed down, the short dips before section boundaries and the final fade act on the master.
 * Section edges come from the scene-start table's 60 fps entry, and tempo follows from beats and
 * duration. Arranger's seed counter gives every noise voice a different seed, and the order of
 * calls fixes the result.
 */
#include "music_score.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "scene_starts.h"

// The demo as it runs at 60 fps, the first entry of the table.
double SceneMusicStart(int scene)
{
    // Entry 0 is taken as the 60 fps table that the music follows.
    const SceneStarts& clock = sceneStartsAt[0];
    if (scene == 8 || scene == 9)
        return (clock.firstFrame[8] + 0.5) / clock.fps;
    return (double)clock.firstFrame[scene] / clock.fps;
}

double LogoSwayMusicStart()
{
    return (double)sceneStartsAt[0].swayFrame / sceneStartsAt[0].fps;
}

// A minor throughout. Boundaries are the frames where the demo's scenes change.
// clang-format off
const MusicSection musicSections[] = {
    // name, start, end, beats, chords,
    //   kick, clap, snare, hat, open hat, metal, stab, bass, arp, lead,
    //   drumBars, crash, impact, duck, pad level/cutoff, bass level/cutoff,
    //   arp level/cutoff from/to/resonance, lead level
    {"intro", 0.0, LogoSwayMusicStart(), 14, "Am F C G",
     "", "", "", "", "", "", "", "",
     "0123210123210121", "",
     0, false, false, 0.0f, 0.55f, 900.0f, 0.0f, 0.0f,
     0.30f, 350.0f, 1400.0f, 0.55f, 0.0f},
    {"intro, kick and bass", LogoSwayMusicStart(), SceneMusicStart(1), 15, "Am F C E",
     "X...x...x...x...", "", "", "..o...o...o...o.", "", "", "",
     "..0...0...0..30.",
     "0123210123210121", "",
     0, true, false, 0.6f, 0.55f, 1100.0f, 0.8f, 260.0f,
     0.32f, 1400.0f, 2600.0f, 0.55f, 0.0f},
    {"title breakdown", SceneMusicStart(1), SceneMusicStart(2), 24, "F G Am Am Dm E",
     "", "", "", "", "", "", "",
     "0-------------..",
     "0.....2.....1...", "",
     0, false, true, 0.5f, 0.75f, 1500.0f, 0.55f, 220.0f,
     0.35f, 1100.0f, 1100.0f, 0.3f, 0.0f},
    {"full groove", SceneMusicStart(2), SceneMusicStart(3), 28, "Am F C G Am F E",
     "X...x...x...x...", "....x.......x...", "", "x.o.x.o.x.o.x.o.", "..x...x...x...x.", "", "",
     "0..0..3.0..0..2.",
     "0.1.2.1.0.1.2.3.", "",
     0, true, false, 0.85f, 0.45f, 1600.0f, 1.0f, 240.0f,
     0.28f, 1800.0f, 2400.0f, 0.4f, 0.0f},
    {"driving arpeggios", SceneMusicStart(3), SceneMusicStart(4), 28, "Dm Am F E Dm Am E",
     "X...x...x...x...", "....x.......x...", "", "xoxoxoxoxoxoxoxo", "", "", "",
     "0.0.0.0.0.0.0.3.",
     "0123012331203123", "",
     0, true, false, 0.6f, 0.3f, 1200.0f, 0.9f, 300.0f,
     0.55f, 500.0f, 5000.0f, 0.72f, 0.0f},
    {"full energy", SceneMusicStart(4), SceneMusicStart(5), 26, "Am F C G Am F E",
     "X...x...x...x...", "....X.......X...", "", "xoxoxoxoxoxoxoxo", "..x...x...x...x.", "", "",
     "0.0.0.0.0.0.3.2.",
     "0213021302130213", "0--.2-4-----3-2-",
     0, true, false, 0.7f, 0.4f, 2000.0f, 1.0f, 320.0f,
     0.35f, 2500.0f, 3500.0f, 0.6f, 0.8f},
    {"rust and steam", SceneMusicStart(5), SceneMusicStart(6), 38, "Am G F E Am G F E Am E",
     "X...x...x...x...", "....x.......x...", "", "", "..x...x...x...x.", "X.x.X.x.X.x.X.x.", "",
     "0..0..0.0..0..3.",
     "", "",
     0, false, false, 0.7f, 0.35f, 700.0f, 1.0f, 280.0f,
     0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {"calm and airy", SceneMusicStart(6), SceneMusicStart(7), 42, "F Em Dm Am F G Am Am Dm E E",
     "", "", "", "", "", "", "",
     "0---------------",
     "0..2..4...3..2..", "",
     0, false, true, 0.4f, 0.7f, 1800.0f, 0.45f, 200.0f,
     0.4f, 1300.0f, 1300.0f, 0.3f, 0.0f},
    {"climax", SceneMusicStart(7), SceneMusicStart(9), 34, "Am F C G Am F G E E",
     "X...x...x...x...", "....X.......X...", "....x.......x...", "xoxoxoxoxoxoxoxo", "..x...x...x...x.", "", "",
     "0.0.0.0.0.0.3.2.",
     "0123012301230123", "4--.3-2-1---0-1-",
     0, true, false, 0.75f, 0.5f, 2400.0f, 1.0f, 340.0f,
     0.35f, 2000.0f, 4500.0f, 0.6f, 1.0f},
    {"greetings", SceneMusicStart(9), SceneMusicStart(10), 20, "Am F C G E",
     "X...o...x...o...", "X.......X.......", "X.......X.......", "..o...o...o...o.", "X.......X.......", "", "X.......X.......",
     "0..0..0.0..0..0.",
     "", "",
     0, false, false, 0.6f, 0.45f, 1500.0f, 0.9f, 280.0f,
     0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {"outro", SceneMusicStart(10), SceneMusicStart(11), 38, "Am F C G Am F Dm E Am Am",
     "X...x...x...x...", "", "", "..o...o...o...o.", "", "", "",
     "0.......0.......",
     "0.1.2.3.2.1.0.1.", "",
     4, false, false, 0.5f, 0.6f, 1200.0f, 0.7f, 240.0f,
     0.3f, 2400.0f, 600.0f, 0.5f, 0.0f},
};
// clang-format on
const int musicSectionCount = sizeof(musicSections) / sizeof(musicSections[0]);

double SectionTempo(const MusicSection& section)
{
    // Beats per minute from the section's span. For example, 28 beats over 14 s gives 120 bpm.
    return section.beats * 60.0 / (section.end - section.start);
}

int SectionBars(const MusicSection& section)
{
    // Rounds up: 14 beats gives 4 bars.
    return (section.beats + 3) / 4;
}

int BarBeats(const MusicSection& section, int bar)
{
    int left = section.beats - 4 * bar;
    // Only the last bar can be short. With 14 beats, bar 3 gets 14 - 12 = 2 beats, or 8 steps.
    return left < 4 ? left : 4;
}

int CountChords(const MusicSection& section)
{
    int count = 0;
    // Counts the starts of space-separated words, so doubled or leading spaces add nothing.
    for (const char* c = section.chords; *c; c++)
        if (*c != ' ' && (c == section.chords || c[-1] == ' '))
            count++;
    return count;
}

int MusicFrame(double seconds)
{
    // Rounds to the nearest sample, so every placement in the score lands on a whole frame.
    return (int)std::lround(seconds * synthRate);
}

bool ParseChord(const char* symbol, int* root, bool* minor)
{
    static const char letters[] = "CDEFGAB";
    static const int classes[] = {0, 2, 4, 5, 7, 9, 11};
    const char* at = strchr(letters, symbol[0]);
    // strchr also matches the terminator, so an empty symbol has to be rejected here.
    if (!symbol[0] || !at)
        return false;
    *root = classes[at - letters];
    *minor = symbol[1] == 'm';
    // True only if nothing follows the letter and optional 'm'. "Am" and "F" pass, but "A7" fails
    // with root and minor already written.
    return symbol[*minor ? 2 : 1] == '\0';
}

namespace {

struct Chord {
    int root;  // pitch class
    bool minor;
};

float NoteHz(int midi)
{
    // Equal temperament from MIDI 69 at 440 Hz; 57 gives 220 Hz.
    return 440.0f * std::pow(2.0f, (midi - 69) / 12.0f);
}

std::vector<Chord> SectionChords(const MusicSection& section)
{
    std::vector<Chord> chords;
    std::string text = section.chords;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos)
            end = text.size();
        // A symbol that fails to parse leaves this default of root 9, minor, which is an A minor
        // triad.
        Chord chord = {9, true};
        ParseChord(text.substr(at, end - at).c_str(), &chord.root, &chord.minor);
        chords.push_back(chord);
        // Steps past the single space. After the last word, at lands beyond the end and the loop
        // stops.
        at = end + 1;
    }
    return chords;
}

// The index-th chord tone (root, third, fifth, then an octave up) from base.
int ChordTone(const Chord& chord, int base, int index)
{
    const int third = chord.minor ? 3 : 4;
    const int steps[3] = {0, third, 7};
    // Index 3 is the root an octave up and 4 the third above it. For A minor from base 57, index 4
    // gives 57 + 12 + 3 = 72.
    return base + 12 * (index / 3) + steps[index % 3];
}

// Lowest note of the chord's root at or above floor.
int RootFrom(const Chord& chord, int floor)
{
    // The double modulo keeps a negative difference positive. For A (9) from floor 55: (9 - 55) %
    // 12 = -10, then +12 and %12 gives 2, so the result is 57.
    return floor + ((chord.root - floor) % 12 + 12) % 12;
}

// A natural minor, with a raised seventh over the dominant.
int ScaleNote(const Chord& chord, int base, int degree)
{
    static const int scale[7] = {9, 11, 0, 2, 4, 5, 7};
    int start = 0;
    // Finds the chord root's position in the A-based scale, so degrees count from the chord root.
    while (start < 7 && scale[start] != chord.root)
        start++;
    int index = start + degree;
    int pc = scale[index % 7];
    // Over E major, G becomes G#. Degree 2 above E gives 8 - 4 = 4 semitones up, not 3.
    if (pc == 7 && chord.root == 4 && !chord.minor)
        pc = 8;
    // Semitones above the chord root within the octave, plus 12 for every full seven degrees.
    int up = (pc - chord.root + 12) % 12 + 12 * (degree / 7);
    return base + up;
}

float Velocity(char step)
{
    // Any other character, including '.', '-' and digits, gives 0, and the callers skip that step.
    return step == 'X' ? 1.0f : step == 'x' ? 0.75f : step == 'o' ? 0.45f : 0.0f;
}

// Where steps of a section fall, to the frame.
struct SectionClock {
    double start, stepSeconds;
    // Steps are counted on from the section start as 16 per bar, so the rounding happens once per
    // note rather than accumulating.
    int Frame(int bar, int step) const { return MusicFrame(start + (bar * 16 + step) * stepSeconds); }
};

// Steps a held note lasts: its own plus the '-' after it, within the bar.
int HeldSteps(const char* pattern, int step, int steps)
{
    int n = 1;
    // Stops at the bar's step count, so a hold never runs into the next bar. For
    // "0-------------..", step 0 lasts 14 steps.
    while (step + n < steps && pattern[step + n] == '-')
        n++;
    return n;
}

struct Arranger {
    SynthMix mix;
    uint32_t seed = 1;

    // Post-increment makes each call distinct. Because seed starts at 1 per Arranger, renders
    // repeat exactly as long as the calls come in the same order.
    uint32_t NextSeed() { return seed++ * 2654435761u; }
};

void AddDrums(Arranger& a, const MusicSection& s, const SectionClock& clock, int bar, int steps)
{
    for (int step = 0; step < steps; step++) {
        int frame = clock.Frame(bar, step);
        // An empty pattern means the part is silent, so it is never indexed. Each kick also dips
        // the music bus by duckDepth.
        if (float v = *s.kick ? Velocity(s.kick[step]) : 0.0f) {
            AddVoice(a.mix, busDrums, frame, RenderKick(v, 55.0f), 0.95f, 0.0f, 0.0f, 0.0f);
            AddDuck(a.mix, frame, s.duckDepth, 0.3f);
        }
        if (float v = *s.clap ? Velocity(s.clap[step]) : 0.0f)
            AddVoice(a.mix, busDrums, frame, RenderClap(v, a.NextSeed()), 0.4f, 0.1f, 0.25f, 0.0f);
        if (float v = *s.snare ? Velocity(s.snare[step]) : 0.0f)
            AddVoice(a.mix, busDrums, frame, RenderSnare(v, a.NextSeed()), 0.35f, -0.05f, 0.3f, 0.0f);
        if (float v = *s.hat ? Velocity(s.hat[step]) : 0.0f)
            AddVoice(a.mix, busDrums, frame, RenderHat(v, false, a.NextSeed()), 0.2f, 0.3f, 0.0f, 0.0f);
        if (float v = *s.openHat ? Velocity(s.openHat[step]) : 0.0f)
            AddVoice(a.mix, busDrums, frame, RenderHat(v, true, a.NextSeed()), 0.16f, -0.15f, 0.05f, 0.0f);
        if (float v = *s.metal ? Velocity(s.metal[step]) : 0.0f)
            AddVoice(a.mix, busDrums, frame, RenderMetal(v, musicMetalHz, 0.05f), 0.3f, 0.0f, 0.02f, 0.0f);
    }
}

void AddHarmony(Arranger& a, const MusicSection& s, const SectionClock& clock, int bar, int steps,
                const Chord& chord, float progress)
{
    // Pad notes last the whole bar, which is shorter in a short last bar.
    double barSeconds = steps * clock.stepSeconds;
    int barFrame = clock.Frame(bar, 0);
    if (s.padLevel > 0) {
        static const float pans[4] = {-0.6f, 0.6f, -0.2f, 0.25f};
        int base = RootFrom(chord, 55);
        for (int i = 0; i < 3; i++) {
            // Triad tones from the root at or above 55, folded below 67. For F, root 65 gives 65,
            // 68 -> 56 and 72 -> 60.
            int note = ChordTone(chord, 0, i) + base;
            while (note >= 67)
                note -= 12;
            AddVoice(a.mix, busMusic, barFrame,
                     RenderPadNote(NoteHz(note), (float)barSeconds, s.padCutoff, 9.0f + 2.0f * i),
                     0.11f * s.padLevel, pans[i], 0.5f, 0.0f);
        }
        if (s.bassLevel > 0)  // body under the pad once the bass plays
            AddVoice(a.mix, busMusic, barFrame,
                     RenderPadNote(NoteHz(RootFrom(chord, 45)), (float)barSeconds, s.padCutoff, 6.0f),
                     0.07f * s.padLevel, pans[3], 0.4f, 0.0f);
    }
    // Sweeps linearly from arpCutoffFrom. progress is bar/bars, so the last bar stops one bar's
    // share short of arpCutoffTo.
    float arpCutoff = s.arpCutoffFrom + (s.arpCutoffTo - s.arpCutoffFrom) * progress;
    for (int step = 0; step < steps; step++) {
        int frame = clock.Frame(bar, step);
        // Only digits start notes. '-' extends the note before through HeldSteps, and '.' rests.
        if (*s.bass && s.bass[step] >= '0' && s.bass[step] <= '9') {
            int held = HeldSteps(s.bass, step, steps);
            int note = ChordTone(chord, RootFrom(chord, 33), s.bass[step] - '0');
            // Bass is released at 85% of its held length, arpeggio at 60% and lead at 90%, leaving
            // gaps between repeated notes.
            AddVoice(a.mix, busMusic, frame,
                     RenderBass(NoteHz(note), (float)(held * clock.stepSeconds * 0.85), s.bassCutoff, 1.0f),
                     0.5f * s.bassLevel, 0.0f, 0.0f, 0.0f);
        }
        if (*s.arp && s.arp[step] >= '0' && s.arp[step] <= '9') {
            int held = HeldSteps(s.arp, step, steps);
            int note = ChordTone(chord, RootFrom(chord, 57), s.arp[step] - '0');
            // Spreads the arpeggio across the field by step position: -0.45, -0.15, 0.15, 0.45.
            float pan = (step % 4 - 1.5f) * 0.3f;
            AddVoice(a.mix, busMusic, frame,
                     RenderPluck(NoteHz(note), (float)(held * clock.stepSeconds * 0.6), arpCutoff,
                                 s.arpResonance, 1.0f),
                     0.3f * s.arpLevel, pan, 0.2f, 0.35f);
        }
        if (*s.lead && s.lead[step] >= '0' && s.lead[step] <= '9') {
            int held = HeldSteps(s.lead, step, steps);
            int note = ScaleNote(chord, RootFrom(chord, 69), s.lead[step] - '0');
            AddVoice(a.mix, busMusic, frame,
                     RenderLead(NoteHz(note), (float)(held * clock.stepSeconds * 0.9), 1.0f),
                     0.12f * s.leadLevel, 0.1f, 0.3f, 0.3f);
        }
        // Any non-'.' step fires four chord tones from root 60, the fourth being the octave.
        // Velocity scales them, and 'o' gives a soft stab.
        if (*s.stab && s.stab[step] != '.') {
            for (int i = 0; i < 4; i++) {
                int note = ChordTone(chord, RootFrom(chord, 60), i);
                AddVoice(a.mix, busMusic, frame,
                         RenderPluck(NoteHz(note), 0.18f, 1800.0f, 0.4f, Velocity(s.stab[step])),
                         0.09f, (i - 1.5f) * 0.3f, 0.4f, 0.2f);
            }
        }
    }
}

void AddSection(Arranger& a, const MusicSection& s)
{
    // Each step is a sixteenth: the section's duration over beats x 4.
    SectionClock clock = {s.start, (s.end - s.start) / (s.beats * 4)};
    std::vector<Chord> chords = SectionChords(s);
    int bars = SectionBars(s);
    int start = MusicFrame(s.start);
    if (s.crash)
        AddVoice(a.mix, busDrums, start, RenderCrash(1.0f, a.NextSeed()), 0.3f, 0.2f, 0.2f, 0.0f);
    // The lone kick only plays when the section has no kick pattern, so it never doubles the first
    // kick.
    if (s.impact && !*s.kick) {
        AddVoice(a.mix, busDrums, start, RenderKick(1.0f, 55.0f), 0.9f, 0.0f, 0.3f, 0.0f);
        AddDuck(a.mix, start, s.duckDepth, 0.4f);
    }
    for (int bar = 0; bar < bars; bar++) {
        int steps = BarBeats(s, bar) * 4;
        // Bars beyond the chord list keep the last chord.
        const Chord& chord = chords[bar < (int)chords.size() ? bar : chords.size() - 1];
        // drumBars 0 means the drums play in every bar; the outro's 4 stops them after four bars.
        if (s.drumBars == 0 || bar < s.drumBars)
            AddDrums(a, s, clock, bar, steps);
        AddHarmony(a, s, clock, bar, steps, chord, (float)bar / bars);
    }
}

// A breath before every section, so each one lands as a clear downbeat.
void CutBeforeSections(StereoTrack& master)
{
    const double cut = 0.09, ramp = 0.01;
    // Starts at 1, so the track's opening gets no dip.
    for (int i = 1; i < musicSectionCount; i++) {
        double boundary = musicSections[i].start;
        int from = MusicFrame(boundary - cut - ramp), to = MusicFrame(boundary);
        for (int n = from; n < to; n++) {
            double t = (double)n / synthRate - (boundary - cut - ramp);
            // Over 100 ms before each boundary, the gain ramps in 10 ms from 1 to 0.1 and then
            // holds 0.1 until the boundary sample.
            float g = t < ramp ? (float)(1.0 - 0.9 * t / ramp) : 0.1f;
            master.left[n] *= g;
            master.right[n] *= g;
        }
    }
}

void FadeOut(StereoTrack& master)
{
    for (int n = MusicFrame(musicFadeStart); n < TrackFrames(master); n++) {
        double rest = (musicSilentAt - (double)n / synthRate) / (musicSilentAt - musicFadeStart);
        // Quadratic fade. Halfway between start and silence, rest is 0.5 and the gain is 0.25.
        // From musicSilentAt to the end of the track, the gain stays 0.
        float g = rest > 0 ? (float)(rest * rest) : 0.0f;
        master.left[n] *= g;
        master.right[n] *= g;
    }
}

}  // namespace

void RenderSong(StereoTrack& master)
{
    Arranger a;
    // The mix is sized to the whole file length, including the silent tail after the fade.
    ResizeMix(a.mix, MusicFrame(musicSeconds));
    for (int i = 0; i < musicSectionCount; i++)
        AddSection(a, musicSections[i]);
    // Cuts and fade are applied after mixdown, so they act on the finished master, reverb and
    // delay tails included.
    MixDown(a.mix, master);
    CutBeforeSections(master);
    FadeOut(master);
}
