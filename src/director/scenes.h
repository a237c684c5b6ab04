// Scene dispatch and the procedures several scenes share.
#pragma once

// The fixed screen space of the captions (Begin2D), in pixels.
const int screenWidth = 800;
const int screenHeight = 600;
const float captionScale = screenWidth * 0.097;  // 77.6 pixels per em

void DrawScene(int scene, float sceneTime, float frameSeconds);

void DrawUnitSquare();
void DrawSceneCaption(const char* text, float x, float y);
void DrawShinyMesh(unsigned int list, bool overlay, bool restoreTexGenMode);
void SpectrumSway();
void SpectrumPush();
void SpectrumSwitch();

// Test seam: a test points this at a spectrum of its choosing (255 values or more)
// to drive the spectrum steps; the program leaves it null and they read the music.
extern const float* spectrumOverride;

// One function per scene; each group of scenes lives in its own file.
void DrawLogoScene(float sceneTime, float frameSeconds);       // 0
void DrawTitleScene(float sceneTime);                           // 1
void DrawMetaballTilesScene(float sceneTime, float frameSeconds);  // 2
void DrawTunnelPictureScene(float sceneTime, float frameSeconds);  // 3
void DrawCorridorScene(float sceneTime);                        // 4 and 7
void DrawRustAndSteamScene(float sceneTime);                    // 5
void DrawButterflyScene(float sceneTime);                       // 6
void DrawGreetingsScene(float sceneTime);                       // 9
void DrawCreditsScene(float sceneTime);                         // 10
