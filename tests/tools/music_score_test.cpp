/*
 * Checks the music score against the demo's timing. A float frame-stepping model must reproduce
 * the scene start frames for each frame rate. Section starts must then sit on those frames at 60
 * fps, with whole beats near 120 bpm. Each section needs bars of four with at most one short
 * closing bar, one parseable chord per bar, and empty or 16-step rhythm patterns.
 */
#include "music_score.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "director/timeline.h"
#include "scene_starts.h"

namespace {

// Seconds at which a frame is shown, by the table's first row, which the first test requires to
// run at 60 fps.
double FrameTime(int frame)
{
    return (double)frame / sceneStartsAt[0].fps;
}

}  // namespace

// The timeline's rule, stepped here on its own: SceneTime grows by the float
// frame time from 0 (scene 0 from before frame 1, every other scene from the
// frame it is entered in), and the scene is left in the first frame in which
// SceneTime is strictly greater than its duration.
TEST(SceneStarts, EachSceneIsLeftInTheFirstFrameThatExceedsItsDuration)
{
    for (int r = 0; r < sceneStartsCount; r++) {
        const SceneStarts& at = sceneStartsAt[r];
        // Stepping in float matters, since accumulated rounding decides the frame in which a
        // duration is first exceeded.
        const float frameSeconds = 1.0f / (float)at.fps;
        EXPECT_EQ(at.firstFrame[0], 1);
        int entered = 0;
        for (int scene = 0; scene + 1 < sceneCount; scene++) {
            float time = 0;
            int frames = 0;
            // Stepping goes on while time ≤ duration, so a duration reached exactly is not yet
            // left.
            while (!(time > SceneTable[scene])) {
                time += frameSeconds;
                frames++;
            }
            EXPECT_EQ(at.firstFrame[scene + 1], entered + frames) << at.fps << " fps, scene " << scene + 1;
            entered = at.firstFrame[scene + 1];
        }
        EXPECT_EQ(at.firstFrame[9], at.firstFrame[8] + 1) << at.fps << " fps: scene 8 is one frame";
        float time = 0;
        int sway = 0;
        // The sway frame is found the same way, against 7 s.
        while (!(time > 7.0f)) {
            time += frameSeconds;
            sway++;
        }
        EXPECT_EQ(at.swayFrame, sway) << at.fps << " fps";
    }
    EXPECT_EQ(sceneStartsAt[0].fps, 60) << "the music is timed to 60 fps";
}

TEST(MusicScore, SectionsStartWhereTheirScenesFirstShowAtSixtyFps)
{
    const SceneStarts& clock = sceneStartsAt[0];
    // Scene 0 is split where the logo starts to sway; scenes 8 and 9 share one section.
    std::vector<double> starts = {0.0, FrameTime(clock.swayFrame)};
    // Scenes 1 to 10 without scene 8 add nine starts, eleven in all with the two from scene 0.
    for (int scene = 1; scene <= 10; scene++)
        if (scene != 8)
            starts.push_back(FrameTime(clock.firstFrame[scene]));
    ASSERT_EQ(musicSectionCount, (int)starts.size());
    for (int i = 0; i < musicSectionCount; i++) {
        const MusicSection& s = musicSections[i];
        // One frame at 60 fps lasts 16.7 ms, so a start strictly between the two cuts and within
        // 10 ms of each lies near the middle of scene 8's single frame.
        if (std::string(s.name) == "greetings") {
            // Half-way through scene 8's black frame: within 10 ms of both of its cuts.
            EXPECT_NEAR(s.start, FrameTime(clock.firstFrame[8]), 0.010);
            EXPECT_NEAR(s.start, FrameTime(clock.firstFrame[9]), 0.010);
            EXPECT_GT(s.start, FrameTime(clock.firstFrame[8]));
            EXPECT_LT(s.start, FrameTime(clock.firstFrame[9]));
        } else {
            EXPECT_NEAR(s.start, starts[i], 1e-9) << s.name;
        }
        if (i > 0) {
            // Sections join without gaps: each start equals the previous end exactly.
            EXPECT_EQ(s.start, musicSections[i - 1].end) << s.name;
        }
    }
    // The outro ends as the credits do, once the music has faded out.
    EXPECT_NEAR(musicSections[musicSectionCount - 1].end, FrameTime(clock.firstFrame[11]), 1e-9);
    EXPECT_LE(musicSilentAt, musicSections[musicSectionCount - 1].end);
    EXPECT_GE(musicSeconds, 156.0);
}

TEST(MusicScore, WholeBeatsNearOneTwenty)
{
    for (int i = 0; i < musicSectionCount; i++) {
        const MusicSection& s = musicSections[i];
        double bpm = SectionTempo(s);
        EXPECT_GE(bpm, 115.0) << s.name;
        EXPECT_LE(bpm, 125.0) << s.name;
        // the next downbeat lands on the section's end, to the sample
        double last = s.start + s.beats * 60.0 / bpm;
        // Comparing sample frames allows differences smaller than one sample.
        EXPECT_EQ(MusicFrame(last), MusicFrame(s.end)) << s.name;
    }
}

TEST(MusicScore, BarsOfFourWithOneShortBarAtMost)
{
    for (int i = 0; i < musicSectionCount; i++) {
        const MusicSection& s = musicSections[i];
        int beats = 0, shortBars = 0;
        for (int bar = 0; bar < SectionBars(s); bar++) {
            // Each bar holds 1 to 4 beats, a shorter bar may only be the last, and the beats add
            // up to the section's count.
            int n = BarBeats(s, bar);
            EXPECT_GE(n, 1) << s.name;
            EXPECT_LE(n, 4) << s.name;
            if (n < 4) {
                shortBars++;
                EXPECT_EQ(bar, SectionBars(s) - 1) << s.name << ": the short bar closes the section";
            }
            beats += n;
        }
        EXPECT_EQ(beats, s.beats) << s.name;
        EXPECT_LE(shortBars, 1) << s.name;
    }
}

TEST(MusicScore, OneKnownChordPerBar)
{
    for (int i = 0; i < musicSectionCount; i++) {
        const MusicSection& s = musicSections[i];
        EXPECT_EQ(CountChords(s), SectionBars(s)) << s.name;
        // Symbols are copied into an 8-byte buffer, so each must be under 8 characters. One space
        // between symbols is skipped; a second space would leave an empty symbol, which ParseChord
        // rejects.
        char symbol[8];
        for (const char* c = s.chords; *c;) {
            size_t n = strcspn(c, " ");
            ASSERT_LT(n, sizeof symbol);
            memcpy(symbol, c, n);
            symbol[n] = '\0';
            int root;
            bool minor;
            EXPECT_TRUE(ParseChord(symbol, &root, &minor)) << s.name << ": " << symbol;
            c += n;
            c += *c == ' ';
        }
    }
}

TEST(MusicScore, ChordSymbols)
{
    // Roots are semitones above C, so A is 9 and F is 5. H, text after the minor m, and an empty
    // symbol are all rejected.
    struct Case {
        const char* symbol;
        bool ok;
        int root;
        bool minor;
    } cases[] = {{"Am", true, 9, true}, {"F", true, 5, false}, {"E", true, 4, false},
                 {"Dm", true, 2, true}, {"C", true, 0, false}, {"Hm", false, 0, false},
                 {"Amaj", false, 9, true}, {"", false, 0, false}};
    for (const Case& c : cases) {
        // Starting at -1 would expose a root left unset on success.
        int root = -1;
        bool minor = false;
        EXPECT_EQ(ParseChord(c.symbol, &root, &minor), c.ok) << c.symbol;
        if (c.ok) {
            EXPECT_EQ(root, c.root) << c.symbol;
            EXPECT_EQ(minor, c.minor) << c.symbol;
        }
    }
}

TEST(MusicScore, PatternsAreWholeBars)
{
    for (int i = 0; i < musicSectionCount; i++) {
        const MusicSection& s = musicSections[i];
        // Every pattern is empty or 16 steps long and uses only the listed characters.
        for (const char* p : {s.kick, s.clap, s.snare, s.hat, s.openHat, s.metal, s.stab, s.bass, s.arp, s.lead}) {
            size_t n = strlen(p);
            EXPECT_TRUE(n == 0 || n == 16) << s.name << ": \"" << p << "\"";
            EXPECT_EQ(strspn(p, ".-oxX0123456789"), n) << s.name << ": \"" << p << "\"";
        }
    }
}
