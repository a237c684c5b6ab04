// Where the demo's scenes first show on a fixed frame clock: frame n (counting
// from 1) is drawn with n frame times of 1/fps behind it, so it shows demo time
// n / fps. The table is made at build time by scene-starts (scene_starts.cpp),
// which steps the demo's own DrawFrame; the music is timed to the 60 fps entry.
#pragma once

#include "director/timeline.h"

struct SceneStarts {
    int fps;
    int firstFrame[sceneCount];  // scene 11's: the frame after the credits' last
    int swayFrame;               // the first frame whose logo sways with the music (scene 0)
};

extern const SceneStarts sceneStartsAt[];  // 60 fps first, then 30 and 144
extern const int sceneStartsCount;
