// Tests of the off-line capture: its own pieces in-process (PNG files read back
// by ffmpeg, the scaler, the frame clock against the real DrawFrame, the
// spectrum against ffmpeg's decode of the music), and the capture program run
// on short ranges of the demo (determinism, scene content, the MP4).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "assets/music_player.h"
#include "capture.h"
#include "director/timeline.h"
#include "platform/spectrum.h"
#include "support/temp_dir.h"

namespace {

std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Pixels of an image file as ffmpeg decodes them, RGB top row first.
std::vector<unsigned char> DecodeImage(const std::string& path, const std::string& dir)
{
    std::string raw = dir + "/decoded.rgb";
    EXPECT_EQ(RunCommand("ffmpeg -v error -y -i '" + path + "' -f rawvideo -pix_fmt rgb24 '" + raw + "'"), 0);
    std::string bytes = ReadFileBytes(raw);
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

int RunCapture(const std::string& arguments, const std::string& dir)
{
    return RunCommand(std::string(CAPTURE_PROGRAM) + " " + arguments + " 2> '" + dir + "/capture.log'");
}

// The first frame at `fps` in which DrawFrame shows scene `scene` with a
// SceneTime of at least `time`: DrawFrame's own float steps.
int FirstFrameAt(int fps, int scene, float time)
{
    float seconds = FixedFrameSeconds(fps);
    int index = 0;
    float t = 0;
    for (int frame = 1; frame < 1000000; frame++) {
        t += seconds;
        if (t > SceneTable[index]) {
            index++;
            t = 0;
        }
        if (index == scene && t >= time)
            return frame;
    }
    return -1;
}

std::string Seconds(int frame, int fps)
{
    char text[32];
    snprintf(text, sizeof(text), "%.6f", (double) frame / fps);
    return text;
}

std::string FramePath(const std::string& dir, int frame)
{
    char name[32];
    snprintf(name, sizeof(name), "/frame_%06d.png", frame);
    return dir + name;
}

bool IsWhite(const unsigned char* p)
{
    return p[0] > 200 && p[1] > 200 && p[2] > 200;
}

}  // namespace

// ---- pieces ----------------------------------------------------------------

TEST(CapturePng, FfmpegReadsBackTheSamePixels)
{
    TempDir dir;
    struct Case {
        int width, height;
    } cases[] = {{800, 600}, {1, 1}, {17, 5}, {3, 64}};
    for (const Case& c : cases) {
        std::vector<unsigned char> rgb((size_t) c.width * c.height * 3);
        unsigned int state = 12345;
        for (size_t i = 0; i < rgb.size(); i++) {
            state = state * 1103515245 + 12345;
            // Smooth ramps with noise in them, so the Sub filter meets every byte pattern.
            rgb[i] = (unsigned char) ((i % 3 == 0 ? i / 3 : (state >> 16)) & 255);
        }
        std::string path = dir.path() + "/image.png";
        ASSERT_TRUE(WritePng(path.c_str(), rgb.data(), c.width, c.height));
        EXPECT_EQ(DecodeImage(path, dir.path()), rgb) << c.width << "x" << c.height;
    }
}

TEST(CapturePng, UnwritablePathFails)
{
    unsigned char pixel[3] = {1, 2, 3};
    EXPECT_FALSE(WritePng("/nonexistent-folder/frame.png", pixel, 1, 1));
}

TEST(CaptureScaler, SameSizeKeepsEveryByte)
{
    std::vector<unsigned char> in((size_t) demoWidth * demoHeight * 3), out(in.size());
    for (size_t i = 0; i < in.size(); i++)
        in[i] = (unsigned char) (i * 7 + i / 2400);
    FrameScaler* scaler = CreateFrameScaler(demoWidth, demoHeight);
    ScaleFrame(scaler, in.data(), out.data());
    DestroyFrameScaler(scaler);
    EXPECT_EQ(out, in);
}

TEST(CaptureScaler, PictureKeepsItsAspectBetweenBlackBars)
{
    // A frame of one colour with a one-pixel white border: the border shows
    // where the picture landed.
    std::vector<unsigned char> in((size_t) demoWidth * demoHeight * 3);
    for (int y = 0; y < demoHeight; y++)
        for (int x = 0; x < demoWidth; x++) {
            bool edge = x == 0 || y == 0 || x == demoWidth - 1 || y == demoHeight - 1;
            unsigned char* p = &in[((size_t) y * demoWidth + x) * 3];
            p[0] = edge ? 255 : 40;
            p[1] = edge ? 255 : 120;
            p[2] = edge ? 255 : 200;
        }
    struct Case {
        int width, height;
        int picX, picY, picWidth, picHeight;
    } cases[] = {
        {1920, 1080, 240, 0, 1440, 1080},  // pillarbox
        {800, 800, 0, 100, 800, 600},      // letterbox
        {400, 300, 0, 0, 400, 300},        // halved, no bars
        {1600, 1200, 0, 0, 1600, 1200},    // doubled
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        std::vector<unsigned char> out((size_t) c.width * c.height * 3, 77);
        FrameScaler* scaler = CreateFrameScaler(c.width, c.height);
        ScaleFrame(scaler, in.data(), out.data());
        DestroyFrameScaler(scaler);
        auto at = [&](int x, int y) { return &out[((size_t) y * c.width + x) * 3]; };
        if (c.picX > 0) {
            EXPECT_EQ(at(c.picX - 1, c.height / 2)[0], 0);
            EXPECT_EQ(at(c.picX + c.picWidth, c.height / 2)[2], 0);
        }
        if (c.picY > 0) {
            EXPECT_EQ(at(c.width / 2, c.picY - 1)[1], 0);
            EXPECT_EQ(at(c.width / 2, c.picY + c.picHeight)[1], 0);
        }
        // The border reaches the picture's first and last rows and columns.
        EXPECT_GT(at(c.picX, c.picY + c.picHeight / 2)[0], 120);
        EXPECT_GT(at(c.picX + c.picWidth - 1, c.picY + c.picHeight / 2)[0], 120);
        EXPECT_GT(at(c.picX + c.picWidth / 2, c.picY)[0], 120);
        EXPECT_GT(at(c.picX + c.picWidth / 2, c.picY + c.picHeight - 1)[0], 120);
        // The inside keeps its colour.
        const unsigned char* middle = at(c.picX + c.picWidth / 2, c.picY + c.picHeight / 2);
        EXPECT_EQ(middle[0], 40);
        EXPECT_EQ(middle[1], 120);
        EXPECT_EQ(middle[2], 200);
    }
}

TEST(CaptureClock, KnowsTheFrameThatEndsTheDemo)
{
    struct Case {
        int scene;
        float time, seconds;
        bool ends;
    } cases[] = {
        {11, 0.4f, 0.1f, false},    // 0.5 is not past 0.5
        {11, 0.5f, 0.001f, true},   // half a second in: DrawFrame exits
        {11, 0.45f, 0.25f, true},   // 0.7: past the table entry, DrawFrame would step to scene 12
        {10, 18.99f, 0.5f, false},  // scene 11 entered at 0, however long the frame
        {8, 0.0f, 0.0f, false},     // a frame of 0 s changes nothing
        {0, 1.0f, 0.5f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameEndsDemo(c.scene, c.time, c.seconds), c.ends)
            << "scene " << c.scene << " at " << c.time << " + " << c.seconds;
    // At 60 fps: 154.56 s and up to a frame per scene change, as the demo plays.
    int frames = CountDemoFrames(FixedFrameSeconds(60));
    EXPECT_GE(frames, (int) (154.56 * 60));
    EXPECT_LE(frames, (int) (154.56 * 60) + 12);
}

// The frame clock stops exactly one frame before the one in which the real
// DrawFrame ends the process.
TEST(CaptureClockDeathTest, StopsRightBeforeTheFrameThatEndsTheDemo)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int fps = 5;  // 0.2 s frames: scene 11 ends 0.6 s in, on the exit and not past the table
    EXPECT_EXIT(
        {
            if (chdir(OSTRAVEN_RUNTIME_DIR) != 0 || !StartOfflineDemo())
                _exit(3);
            int frames = CountDemoFrames(FixedFrameSeconds(fps));
            for (int n = 1; n <= frames; n++) {
                if (NextFrameEndsDemo(FixedFrameSeconds(fps)))
                    _exit(4);
                StepDemoFrame(n, fps);
            }
            if (!NextFrameEndsDemo(FixedFrameSeconds(fps)))
                _exit(5);
            fprintf(stderr, "drawing frame %d\n", frames + 1);
            StepDemoFrame(frames + 1, fps);
            _exit(6);  // DrawFrame went on
        },
        ::testing::ExitedWithCode(0), "drawing frame");
}

// Frame n reads the spectrum of the music heard at n / fps. The sound layer
// analyses the 1024 samples that end at the position heard when the spectrum
// is asked for, and again only once 25 ms of audio have passed since: with the
// spectrum asked for every frame, the analysis points are the frames' own
// sample positions, 25 ms or more apart. The samples here come from ffmpeg's
// own decode of the music file.
TEST(CaptureSpectrum, FollowsTheFrameClock)
{
    ASSERT_EQ(chdir(OSTRAVEN_RUNTIME_DIR), 0);
    TempDir dir;
    std::string pcmPath = dir.path() + "/music.s16";
    int channels = atoi(CommandOutput(std::string("ffprobe -v error -select_streams a:0 -show_entries "
                                                  "stream=channels -of csv=p=0 ") + musicPath).c_str());
    ASSERT_GE(channels, 1);
    ASSERT_EQ(RunCommand(std::string("ffmpeg -v error -y -i ") + musicPath + " -t 4 -f s16le -ar 44100 '" +
                         pcmPath + "'"), 0);
    std::string bytes = ReadFileBytes(pcmPath);
    const short* samples = (const short*) bytes.data();
    long long decoded = (long long) (bytes.size() / sizeof(short) / channels);
    auto analyse = [&](long long end, float* out) {
        float mono[spectrumWindowSize];
        for (int i = 0; i < spectrumWindowSize; i++) {
            long long s = end - spectrumWindowSize + i;
            float left = s < 0 ? 0 : samples[s * channels];
            float right = s < 0 ? 0 : samples[s * channels + channels - 1];
            mono[i] = (left + right) * (0.5f / 32768.0f);
        }
        ComputeSpectrum(mono, out);
    };

    ASSERT_TRUE(StartOfflineDemo());
    ASSERT_TRUE(musicPlayer.playing);
    const int fps = 60;
    long long tick = -1;
    int loud = 0;
    float want[spectrumBinCount];
    for (int n = 1; n <= 3 * fps; n++) {
        StepDemoFrame(n, fps);
        long long now = MusicSamplesAt(n, fps);
        ASSERT_LE(now, decoded);
        if (tick < 0 || now - tick >= musicRate / 40)
            tick = now;
        analyse(tick, want);
        const float* seen = musicPlayer.GetSpectrum();
        float worst = 0, peak = 0;
        for (int k = 0; k < spectrumBinCount; k++) {
            worst = std::fmax(worst, std::fabs(want[k] - seen[k]));
            peak = std::fmax(peak, seen[k]);
        }
        ASSERT_LT(worst, 1e-5f) << "frame " << n << ": not the analysis of the music ending at sample " << tick;
        loud += peak > 0.01f;
    }
    EXPECT_GT(loud, 3 * fps / 2);  // the music plays: a silent stretch would prove little
    StopOfflineDemo();
}

// ---- the program -------------------------------------------------------------

TEST(CaptureProgram, RejectsBadOptions)
{
    TempDir dir;
    const char* cases[] = {
        "",                                             // nowhere to write
        "--frames x --fps 0",                           // no frames
        "--frames x --fps 2.5",                         // whole numbers only
        "--frames x --from -1",                         // before the start
        "--frames x --from 5 --to 4",                   // empty range
        "--frames x --from 400",                        // after the end
        "--video x.mp4 --size 801x600",                 // odd side for H.264
        "--frames x --size 800",                        // not WxH
        "--frames x --speed 2",                         // unknown
        "--frames",                                     // missing value
        "--frames x --only 0",                          // frames count from 1
        "--frames x --only 3,x",                        // not a frame number
        "--frames x --only 99999",                      // after the end
        "--frames x --from 5 --only 3",                 // before --from
        "--video x.mp4 --only 3",                       // a video has every frame
    };
    for (const char* arguments : cases)
        EXPECT_EQ(RunCapture(arguments, dir.path()), 2) << arguments;
    EXPECT_EQ(RunCommand(std::string(CAPTURE_PROGRAM) + " --help | grep -q -- --video"), 0);
}

// Scene 2: the metaball tiles, the flare field (random draws) and the spectrum
// push. The second capture starts writing earlier: what is written must not
// change what is drawn.
TEST(CaptureProgram, SameRangeTwiceGivesIdenticalFrames)
{
    TempDir dir;
    const int fps = 10;
    int first = FirstFrameAt(fps, 2, 2.0f), last = first + 10;
    ASSERT_EQ(RunCapture("--fps 10 --from " + Seconds(first, fps) + " --to " + Seconds(last, fps) +
                             " --frames '" + dir.path() + "/a'", dir.path()), 0);
    ASSERT_EQ(RunCapture("--fps 10 --from " + Seconds(first - 5, fps) + " --to " + Seconds(last, fps) +
                             " --frames '" + dir.path() + "/b'", dir.path()), 0);
    EXPECT_FALSE(std::ifstream(FramePath(dir.path() + "/a", first - 1)).good());
    EXPECT_FALSE(std::ifstream(FramePath(dir.path() + "/a", last + 1)).good());
    for (int n = first; n <= last; n++) {
        std::string a = ReadFileBytes(FramePath(dir.path() + "/a", n));
        ASSERT_GT(a.size(), 1000u) << "frame " << n;
        EXPECT_TRUE(a == ReadFileBytes(FramePath(dir.path() + "/b", n))) << "frame " << n;
    }
}

// --only writes the named frames and no other, each as a run over a range
// writes it.
TEST(CaptureProgram, OnlyWritesTheNamedFramesAsARangeWould)
{
    TempDir dir;
    const int fps = 10;
    int first = FirstFrameAt(fps, 2, 2.0f), last = first + 4;
    ASSERT_EQ(RunCapture("--fps 10 --from " + Seconds(first, fps) + " --to " + Seconds(last, fps) +
                             " --frames '" + dir.path() + "/range'", dir.path()), 0);
    ASSERT_EQ(RunCapture("--fps 10 --only " + std::to_string(last) + "," + std::to_string(first) +
                             " --frames '" + dir.path() + "/only'", dir.path()), 0);
    for (int n = first - 1; n <= last + 1; n++) {
        std::ifstream written(FramePath(dir.path() + "/only", n));
        EXPECT_EQ(written.good(), n == first || n == last) << "frame " << n;
    }
    for (int n : {first, last}) {
        std::string only = ReadFileBytes(FramePath(dir.path() + "/only", n));
        ASSERT_GT(only.size(), 1000u) << "frame " << n;
        EXPECT_TRUE(only == ReadFileBytes(FramePath(dir.path() + "/range", n))) << "frame " << n;
    }
}

// The tile at (-4.3, 3, -10) is a 2 x 2 square outlined in white; under the
// demo's 45 degree, 4:3 projection its left edge falls on x = 16 and it spans
// rows 10 to 155 of the frame.
TEST(CaptureProgram, FirstTileAppearsAtTwoAndAHalfSeconds)
{
    TempDir dir;
    const int fps = 10;
    int first = FirstFrameAt(fps, 2, 2.5f);
    ASSERT_EQ(RunCapture("--fps 10 --from " + Seconds(first - 1, fps) + " --to " + Seconds(first, fps) +
                             " --frames '" + dir.path() + "'", dir.path()), 0);
    auto leftEdgeWhiteRows = [&](int frame) {
        std::vector<unsigned char> rgb = DecodeImage(FramePath(dir.path(), frame), dir.path());
        EXPECT_EQ(rgb.size(), (size_t) demoWidth * demoHeight * 3);
        int rows = 0;
        for (int y = 30; y < 135; y++) {
            bool white = false;
            for (int x = 13; x <= 19 && !white; x++)
                white = IsWhite(&rgb[((size_t) y * demoWidth + x) * 3]);
            rows += white;
        }
        return rows;
    };
    EXPECT_LT(leftEdgeWhiteRows(first - 1), 30);
    EXPECT_GT(leftEdgeWhiteRows(first), 100);
}

// Scene 9 over its backdrop: at 1.5 s the heading (row 60) and the first name
// (row 120) show, the second name's row (180) and those below are backdrop only.
TEST(CaptureProgram, GreetingsShowHeadingAndOneNameAfterOneAndAHalfSeconds)
{
    TempDir dir;
    const int fps = 5;
    int start = FirstFrameAt(fps, 9, 0.0f), frame = FirstFrameAt(fps, 9, 1.5f);
    ASSERT_EQ(RunCapture("--fps 5 --from " + Seconds(start, fps) + " --to " + Seconds(frame, fps) +
                             " --frames '" + dir.path() + "'", dir.path()), 0);
    std::vector<unsigned char> backdrop = DecodeImage(FramePath(dir.path(), start), dir.path());
    std::vector<unsigned char> greets = DecodeImage(FramePath(dir.path(), frame), dir.path());
    ASSERT_EQ(backdrop.size(), greets.size());
    auto changedIn = [&](int top, int bottom) {
        int changed = 0;
        for (int y = top; y < bottom; y++)
            for (int x = 0; x < demoWidth; x++) {
                size_t i = ((size_t) y * demoWidth + x) * 3;
                changed += std::abs(backdrop[i] - greets[i]) + std::abs(backdrop[i + 1] - greets[i + 1]) +
                               std::abs(backdrop[i + 2] - greets[i + 2]) > 60;
            }
        return changed;
    };
    EXPECT_GT(changedIn(30, 90), 3000);    // "Greets!"
    EXPECT_GT(changedIn(95, 150), 3000);   // the first name
    EXPECT_LT(changedIn(160, 600), 50);    // nothing else yet
}

// A short MP4: the video stream has the frames and rate asked for, and the
// audio stream is the music from the first frame's time on.
TEST(CaptureProgram, VideoHasTheFramesAndTheMusicInStep)
{
    TempDir dir;
    std::string video = dir.path() + "/demo.mp4";
    ASSERT_EQ(RunCapture("--fps 30 --from 1 --to 3 --size 640x480 --video '" + video + "'", dir.path()), 0);

    std::string streams = CommandOutput("ffprobe -v error -count_frames -show_entries "
                                        "stream=codec_type,codec_name,width,height,r_frame_rate,"
                                        "nb_read_frames,duration,sample_rate -of default=nw=1 '" + video + "'");
    EXPECT_NE(streams.find("codec_name=h264\ncodec_type=video\nwidth=640\nheight=480\nr_frame_rate=30/1"),
              std::string::npos) << streams;
    EXPECT_NE(streams.find("nb_read_frames=61"), std::string::npos) << streams;  // frames 30 to 90
    EXPECT_NE(streams.find("codec_name=aac\ncodec_type=audio\nsample_rate=44100"), std::string::npos) << streams;
    double videoSeconds = 0, audioSeconds = 0;
    size_t at = streams.find("duration=");
    ASSERT_NE(at, std::string::npos);
    videoSeconds = atof(streams.c_str() + at + 9);
    at = streams.find("duration=", at + 1);
    ASSERT_NE(at, std::string::npos);
    audioSeconds = atof(streams.c_str() + at + 9);
    EXPECT_NEAR(videoSeconds, 61.0 / 30, 0.01);
    EXPECT_NEAR(audioSeconds, 61.0 / 30, 0.05);

    // The audio against the music decoded from frame 30's time (1 s): the AAC
    // copy correlates with it at no offset, and far less a few ms off.
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -i '" + video + "' -ac 1 -f f32le '" + dir.path() + "/got.f32'"), 0);
    ASSERT_EQ(RunCommand(std::string("ffmpeg -v error -y -ss 1 -t 2 -i ") + OSTRAVEN_RUNTIME_DIR + "/" +
                         musicPath + " -ac 1 -f f32le '" + dir.path() + "/want.f32'"), 0);
    std::string got = ReadFileBytes(dir.path() + "/got.f32"), want = ReadFileBytes(dir.path() + "/want.f32");
    const float* g = (const float*) got.data();
    const float* w = (const float*) want.data();
    size_t n = std::min(got.size(), want.size()) / sizeof(float);
    ASSERT_GT(n, 44100u);
    auto correlation = [&](int lag) {
        double gw = 0, gg = 0, ww = 0;
        for (size_t i = 2000; i + 2000 < n; i++) {
            gw += g[i + lag] * w[i];
            gg += g[i + lag] * g[i + lag];
            ww += w[i] * w[i];
        }
        return gw / std::sqrt(gg * ww + 1e-30);
    };
    EXPECT_GT(correlation(0), 0.9);
    EXPECT_LT(correlation(441), 0.9 * correlation(0));
}
