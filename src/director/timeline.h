// The scene timeline: the per-frame entry that advances the scene clock,
// clears, changes scene and draws it.
#pragma once

const int sceneCount = 12;
extern const float SceneTable[sceneCount];
extern float SceneTime;  // seconds since the current scene began
extern int sceneIndex;

bool DrawFrame(float frameSeconds);
