#include "music_score.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "director/timeline.h"

namespace {

// Where the scenes change in the demo, in seconds from the start; scene 8
// lasts no time, so scenes 8 and 9 start together.
std::vector<double> SceneStarts()
{
    std::vector<double> starts;
    double at = 0;
    for (int i = 0; i < 11; i++) {
        if (SceneTable[i] > 0)
            starts.push_back(at);
        at += SceneTable[i];
    }
    starts.push_back(at);  // the end of the credits
    return starts;
}

}  // namespace

TEST(MusicScore, SectionsStartOnTheSceneChanges)
{
    std::vector<double> scenes = SceneStarts();
    // Scene 0 is split where the logo starts to sway: two sections.
    ASSERT_EQ(musicSectionCount, (int)scenes.size());
    EXPECT_EQ(musicSections[0].start, 0.0);
    EXPECT_EQ(musicSections[0].end, 7.0);
    EXPECT_EQ(musicSections[1].start, 7.0);
    for (int i = 1; i < musicSectionCount; i++) {
        EXPECT_NEAR(musicSections[i].end, scenes[i], 1e-5) << musicSections[i].name;
        EXPECT_EQ(musicSections[i].start, musicSections[i - 1].end) << musicSections[i].name;
    }
    EXPECT_NEAR(musicSections[musicSectionCount - 1].end, 154.060175, 1e-6);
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
        EXPECT_EQ(MusicFrame(last), MusicFrame(s.end)) << s.name;
    }
}

TEST(MusicScore, BarsOfFourWithOneShortBarAtMost)
{
    for (int i = 0; i < musicSectionCount; i++) {
        const MusicSection& s = musicSections[i];
        int beats = 0, shortBars = 0;
        for (int bar = 0; bar < SectionBars(s); bar++) {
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
    struct Case {
        const char* symbol;
        bool ok;
        int root;
        bool minor;
    } cases[] = {{"Am", true, 9, true}, {"F", true, 5, false}, {"E", true, 4, false},
                 {"Dm", true, 2, true}, {"C", true, 0, false}, {"Hm", false, 0, false},
                 {"Amaj", false, 9, true}, {"", false, 0, false}};
    for (const Case& c : cases) {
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
        for (const char* p : {s.kick, s.clap, s.snare, s.hat, s.openHat, s.metal, s.stab, s.bass, s.arp, s.lead}) {
            size_t n = strlen(p);
            EXPECT_TRUE(n == 0 || n == 16) << s.name << ": \"" << p << "\"";
            EXPECT_EQ(strspn(p, ".-oxX0123456789"), n) << s.name << ": \"" << p << "\"";
        }
    }
}
