// The track, as data: one section per scene (the first scene in two parts,
// split where the logo starts to sway), each a whole number of beats whose
// tempo puts its first downbeat exactly on the frame in which its scene first
// shows at 60 fps. Patterns are sixteen steps per 4/4 bar; a section's last bar
// may be shorter.
//
// Pattern steps. Drums: '.' rest, 'o' soft, 'x' normal, 'X' accent.
// Bass and arpeggio: a digit is a chord tone (0 root, 1 third, 2 fifth,
// 3 octave ...), lead: a digit is a step of the scale above the chord root;
// '-' holds the note before, '.' is a rest.
#pragma once

#include "synth.h"

struct MusicSection {
    const char* name;
    double start, end;  // seconds into the track
    int beats;
    const char* chords;  // one per bar: "Am F C G"
    const char* kick;
    const char* clap;
    const char* snare;
    const char* hat;
    const char* openHat;
    const char* metal;  // struck metal, brightest partial on bin 254 of the analysis
    const char* stab;   // plucked full chords
    const char* bass;
    const char* arp;
    const char* lead;
    int drumBars;       // bars the drums play, from the start; 0 = all
    bool crash;         // crash cymbal on the first downbeat
    bool impact;        // a lone kick on the first downbeat when no kick pattern plays
    float duckDepth;    // sidechain dip of the music bus on each kick
    float padLevel, padCutoff;
    float bassLevel, bassCutoff;
    float arpLevel, arpCutoffFrom, arpCutoffTo, arpResonance;
    float leadLevel;
};

extern const MusicSection musicSections[];
extern const int musicSectionCount;

const double musicSeconds = 156.5;     // the file runs on in silence after the fade
const double musicFadeStart = 146.0;   // the outro fades out ...
const double musicSilentAt = 154.0;    // ... to nothing here
const float musicMetalHz = 254.0f * 44100.0f / 1024.0f;  // centre of analysis bin 254

// Where the music marks the start of a scene (1 to 11): the time its first
// frame shows at 60 fps, which is a frame or more past the sum of the durations
// before it. Scene 8 is one black frame between the corridor and the
// greetings, a cut on either side: scenes 8 and 9 share one downbeat, half-way
// through that frame, half a frame from each cut.
double SceneMusicStart(int scene);
double LogoSwayMusicStart();  // scene 0's logo starts to sway with the music

double SectionTempo(const MusicSection& section);  // beats per minute
int SectionBars(const MusicSection& section);
int BarBeats(const MusicSection& section, int bar);
int CountChords(const MusicSection& section);
int MusicFrame(double seconds);

// Chord symbol ("Am", "F", "E", ...): its root as a pitch class (0 = C) and
// whether the triad is minor; false for anything else.
bool ParseChord(const char* symbol, int* root, bool* minor);

// Renders the whole arrangement, effects and the boundary gaps and final
// fade included, but before loudness and limiting.
void RenderSong(StereoTrack& master);
