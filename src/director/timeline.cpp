#include "director/timeline.h"

#include <GL/gl.h>

#include <cstdlib>

#include "director/scenes.h"

// Durations in seconds, timed to the sections of the music track.
const float SceneTable[sceneCount] = {
    14.460175f,  // 0 group logo and logo letters
    11.9f,       // 1 title caption
    14.5f,       // 2 metaball tiles, flare field, shiny ball
    14.2f,       // 3 tunnel picture and harmonic surface
    13.0f,       // 4 corridor flight
    19.0f,       // 5 "Rust and Steam"
    21.0f,       // 6 butterflies
    17.0f,       // 7 corridor flight again
    0.0f,        // 8 one empty frame
    10.0f,       // 9 greetings
    19.0f,       // 10 credits
    0.6f,        // 11 never reached: the demo ends 0.5 s in
};

float SceneTime = 0;
int sceneIndex = 0;

bool DrawFrame(float frameSeconds)
{
    SceneTime += frameSeconds;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();

    // Strictly greater, at most one change per frame, and the overrun is dropped:
    // a long frame moves on exactly one scene, which then starts from 0. The last
    // scene is never left: a frame that carries it past its whole entry (0.6 s,
    // e.g. at 4 frames per second) must still end the demo below, not step
    // beyond the table.
    if (sceneIndex < sceneCount - 1 && SceneTime > SceneTable[sceneIndex]) {
        sceneIndex += 1;
        SceneTime = 0;
    }

    DrawScene(sceneIndex, SceneTime, frameSeconds);

    // The demo's own end: half a second into the last scene, without presenting
    // the frame and without going back through the window teardown.
    if (sceneIndex == 11 && SceneTime > 0.5f)
        exit(0);
    return true;
}
