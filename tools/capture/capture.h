// capture.h — drives the demo off-line: its own set-up and frames on a fixed
// frame clock, with no window on screen, and turns the frames into files.
//
// Shared by ostraven-halls-capture (frames to PNG or to an MP4 through the
// ffmpeg program) and ostraven-halls-bench (frame times per scene).
//
//   StartOfflineDemo(...)           once: SDL offscreen video, sound switched to
//                                   the non-real-time output, OpenDemoWindow
//   while (!NextFrameEndsDemo(dt))  the main loop's frame, without the counter:
//       StepDemoFrame(frame, fps)   metaball field, mix to frame / fps, DrawFrame
//       ReadDemoFrameLater(n % 2)   the 800 x 600 picture the frame drew,
//       PresentDemoFrame()          SwapBuffers, as the main loop does
//       CollectDemoFrame(...)       and the one before it, out of its buffer
//
// Frame n (counting from 1) shows demo time n / fps: the music started at the
// set-up, and the sound layer has mixed exactly n * 44100 / fps samples (rounded
// down) when the frame reads the spectrum.
#pragma once

#include <sys/types.h>

#include <string>

const int demoWidth = 800;
const int demoHeight = 600;
const int musicRate = 44100;
extern const char musicPath[];  // the demo's music, relative to the runnable tree

// ---- the demo on a fixed frame clock (offline_demo.cpp) -----------------------

// chdir to the folder that holds the running executable (the runnable tree).
bool ChangeToProgramFolder();
// Must run before the set-up: the sound library leaves its real-time output
// (which the music player's static constructor chose) for the non-real-time one,
// so the music is decoded only as frames ask for it and nothing plays aloud.
bool UseNonRealtimeSound();
// SDL's offscreen video (or, `onScreen`, SDL's own choice: the display in
// DISPLAY) and the non-real-time sound; then the demo's own OpenDemoWindow,
// windowed (it runs SetUpDemo). Failures are reported on stderr.
bool StartOfflinePlatform(bool onScreen = false);
bool OpenOfflineWindow();
bool StartOfflineDemo();  // both, with the GL driver held loaded until exit
void StopOfflineDemo();

// The frame time of the fixed clock: 1 / fps as the main loop would hand it over.
float FixedFrameSeconds(int fps);
// True when a DrawFrame of `seconds` from scene `scene` at `time` would be the one
// that ends the process (half a second into the last scene), or would step past
// the last scene. Same float steps as DrawFrame.
bool FrameEndsDemo(int scene, float time, float seconds);
bool NextFrameEndsDemo(float seconds);  // from the live timeline
// How many frames the demo presents at this frame time before its ending frame.
int CountDemoFrames(float seconds);
// Music samples mixed once frame `frame` is drawn at `fps`.
long long MusicSamplesAt(int frame, int fps);

// The music mixed on to `samples` since it started (never backwards).
void MixMusicTo(long long samples);
// One turn of the main loop that finds no key: waiting messages, then
// UpdateMetaballField with the previous SceneTime, then DrawFrame(seconds).
void RunDemoFrame(float seconds);
// Frame `frame` (counting from 1) of the fixed clock: the music mixed up to
// frame / fps, then RunDemoFrame with 1 / fps.
void StepDemoFrame(int frame, int fps);
void PresentDemoFrame();

// Reading frames back without waiting for them: the frame just drawn is read
// into pixel-pack buffer `slot` (0 or 1) and taken out a frame later, while the
// next one is drawn, as 800 x 600 RGB, top row first.
bool StartFrameReadBack();  // in the demo's context, after StartOfflineDemo
void ReadDemoFrameLater(int slot);
bool CollectDemoFrame(int slot, unsigned char* rgb);
void StopFrameReadBack();

// ---- output (png_writer.cpp, frame_scaler.cpp, video_encoder.cpp) -------------

// An RGB image as an 8-bit truecolour PNG. Same pixels, same bytes.
bool WritePng(const char* path, const unsigned char* rgb, int width, int height);

// Scales 800 x 600 frames into an output of any size, aspect kept: the picture
// is centred and black bars fill the rest. Separable tent filter, weights made once.
struct FrameScaler;
FrameScaler* CreateFrameScaler(int outWidth, int outHeight);
void ScaleFrame(FrameScaler* scaler, const unsigned char* in, unsigned char* out);
void DestroyFrameScaler(FrameScaler* scaler);

// The ffmpeg program, fed raw RGB frames on a pipe, writes H.264 video with the
// music from `audioStart` seconds for `audioSeconds` as AAC beside it.
struct VideoEncoder {
    pid_t pid = -1;
    int pipe = -1;
    int frameBytes = 0;
};
bool StartVideoEncoder(VideoEncoder* encoder, const char* path, int width, int height, int fps,
                       const char* music, double audioStart, double audioSeconds);
bool EncodeVideoFrame(VideoEncoder* encoder, const unsigned char* rgb);
// Closes the pipe and waits for ffmpeg to finish the file; true when it did.
bool FinishVideoEncoder(VideoEncoder* encoder);

// ---- writing beside the drawing (frame_writer.cpp) -----------------------------

// Where each finished frame goes: PNG files in `framesDir` (when not empty),
// the encoder's pipe (when given), scaled first to width x height (when `scaler`).
struct FrameOutput {
    std::string framesDir;
    VideoEncoder* encoder = nullptr;
    FrameScaler* scaler = nullptr;
    int width = demoWidth, height = demoHeight;
};
// A thread that writes the frames while the main thread draws the next ones.
struct FrameWriter;
FrameWriter* StartFrameWriter(const FrameOutput& output);
// A free 800 x 600 RGB buffer to collect a frame into (waits for the writing).
unsigned char* NextFrameBuffer(FrameWriter* writer);
// Hands the filled buffer over; frame `frame` names its PNG file.
void WriteFrameLater(FrameWriter* writer, unsigned char* rgb, int frame);
bool FrameWriterFailed(FrameWriter* writer);  // a write failed: nothing more is written
// Writes what is handed over, ends the thread, frees the writer; false after a failure.
bool FinishFrameWriter(FrameWriter* writer);
