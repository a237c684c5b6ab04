// ostraven-halls-capture — renders the demo off-line on a fixed frame clock to
// PNG frames or to an MP4 with the music. See Usage below (--help).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "capture.h"

// Printed to stdout for --help and to stderr after any option error, so a usage mistake always
// shows the full text.
static const char usage[] =
    "usage: ostraven-halls-capture [options] --frames DIR | --video FILE\n"
    "\n"
    "Renders OSTRAVEN-HALLS off-line, frame by frame, on a fixed frame clock: every\n"
    "frame advances the demo by exactly 1/fps seconds, however long it takes to\n"
    "draw, so the result never stutters. The demo's own set-up and frames are run;\n"
    "no window is shown and nothing is played aloud. The spectrum the scenes move\n"
    "with is taken from the music at each frame's time.\n"
    "\n"
    "  --frames DIR   write each frame as DIR/frame_NNNNNN.png; frame N shows demo\n"
    "                 time N/fps (the first frame the demo draws is 1)\n"
    "  --video FILE   write an MP4 (H.264 + AAC, through the ffmpeg program) with\n"
    "                 the music in step with the pictures\n"
    "  --fps N        frames per second of demo time (default 60)\n"
    "  --from S       first second of demo time to write (default 0); earlier\n"
    "                 frames are still drawn, as the demo would draw them\n"
    "  --to S         last second of demo time to write (default: the end, when\n"
    "                 the demo ends itself about 154.6 s in)\n"
    "  --only N,N...  write only these frames (with --frames); the demo still\n"
    "                 draws every frame before the last of them, in one run\n"
    "  --size WxH     output size (default 800x600); the picture is scaled with its\n"
    "                 aspect kept and centred between black bars. Even sides for video.\n"
    "  --help         this text\n"
    "\n"
    "Progress (frames done, time left) goes to stderr when it is a terminal.\n"
    "Example: ostraven-halls-capture --video demo.mp4 --size 1920x1080\n";

// Filled by ParseOptions; every field keeps its default unless its option is given.
struct Options {
    int fps = 60;
    double from = 0;
    double to = -1;  // -1: to the end of the demo
    std::vector<int> only;  // frames to write, ascending; empty: every frame from `from` to `to`
    std::string framesDir, videoFile;
    // Defaults to the demo's own size, so main creates no scaler unless --size names a different
    // one.
    int width = demoWidth, height = demoHeight;
};

// Accepts only a finite number that uses the whole text: "1.5x" fails because end stops at 'x',
// and "inf" fails isfinite.
static bool ParseNumber(const char* text, double* value)
{
    char* end;
    // strtod sets errno only on a range error, so it must be cleared first or an older error would
    // reject a good value.
    errno = 0;
    *value = strtod(text, &end);
    return errno == 0 && end != text && *end == 0 && std::isfinite(*value);
}

// "300,600,1225": whole frame numbers from 1, kept in ascending order.
static bool ParseFrameList(const char* text, std::vector<int>* frames)
{
    frames->clear();
    for (const char* p = text;;) {
        char* end;
        errno = 0;
        long n = strtol(p, &end, 10);
        // An empty item fails because end == p, so "300,,600" and a trailing "300," are both
        // rejected. Zero and negative numbers fail n < 1.
        if (errno != 0 || end == p || n < 1 || n > 100000000)
            return false;
        frames->push_back((int) n);
        if (*end == 0)
            break;
        if (*end != ',')
            return false;
        p = end + 1;
    }
    // Sorting and then dropping duplicates turns "600,300,600" into 300,600. main's binary_search
    // and its use of front() and back() depend on this order.
    std::sort(frames->begin(), frames->end());
    frames->erase(std::unique(frames->begin(), frames->end()), frames->end());
    return true;
}

static bool ParseOptions(int argc, char** argv, Options* o)
{
    // Every option except --help takes the next argument as its value.
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
            fputs(usage, stdout);
            exit(0);
        }
        // A flag at the end with no value lands here, whether or not it is a known option.
        if (i + 1 >= argc) {
            fprintf(stderr, "ostraven-halls-capture: unknown option or missing value: %s\n", a);
            return false;
        }
        const char* v = argv[++i];
        double number;
        if (!strcmp(a, "--fps")) {
            // The whole-number test runs on the parsed double, so "30.0" passes and "29.97" does
            // not.
            if (!ParseNumber(v, &number) || number != std::floor(number) || number < 1 || number > 1000) {
                fprintf(stderr, "ostraven-halls-capture: --fps takes a whole number from 1 to 1000\n");
                return false;
            }
            o->fps = (int) number;
        } else if (!strcmp(a, "--from") || !strcmp(a, "--to")) {
            if (!ParseNumber(v, &number) || number < 0) {
                fprintf(stderr, "ostraven-halls-capture: %s takes seconds, 0 or more\n", a);
                return false;
            }
            (!strcmp(a, "--from") ? o->from : o->to) = number;
        } else if (!strcmp(a, "--only")) {
            if (!ParseFrameList(v, &o->only)) {
                fprintf(stderr, "ostraven-halls-capture: --only takes frame numbers, 1 or more, e.g. 300,600\n");
                return false;
            }
        } else if (!strcmp(a, "--frames")) {
            o->framesDir = v;
        } else if (!strcmp(a, "--video")) {
            o->videoFile = v;
        } else if (!strcmp(a, "--size")) {
            char x;
            int w, h;
            char extra;
            // A result of exactly 3 means nothing follows the height. "1920x1080p" gives 4 and
            // "1920x" gives 2, so both fail.
            if (sscanf(v, "%d%c%d%c", &w, &x, &h, &extra) != 3 || (x != 'x' && x != 'X') || w < 16 ||
                h < 16 || w > 8192 || h > 8192) {
                fprintf(stderr, "ostraven-halls-capture: --size takes WxH, 16 to 8192 each, e.g. 1920x1080\n");
                return false;
            }
            o->width = w;
            o->height = h;
        } else {
            fprintf(stderr, "ostraven-halls-capture: unknown option %s (see --help)\n", a);
            return false;
        }
    }
    // These checks run after every argument is read, so the order of the options does not matter.
    if (o->framesDir.empty() && o->videoFile.empty()) {
        fprintf(stderr, "ostraven-halls-capture: say where to write: --frames DIR or --video FILE (see --help)\n");
        return false;
    }
    if (!o->videoFile.empty() && !o->only.empty()) {
        fprintf(stderr, "ostraven-halls-capture: --only writes frames, not video\n");
        return false;
    }
    // Odd sides are refused here for video.
    if (!o->videoFile.empty() && (o->width % 2 || o->height % 2)) {
        fprintf(stderr, "ostraven-halls-capture: video needs even sides for --size\n");
        return false;
    }
    return true;
}

// Output paths are the caller's; the capture itself runs in the runnable tree.
static std::string Absolute(const std::string& path)
{
    // If getcwd fails, the relative path is returned unchanged.
    if (path.empty() || path[0] == '/')
        return path;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof(cwd)))
        return path;
    return std::string(cwd) + "/" + path;
}

// Uses the monotonic clock, so wall-clock changes cannot make elapsed times jump or go negative.
static double Now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

static void FormatDuration(char* out, size_t size, double seconds)
{
    // Rounds to the nearest second: 125.6 becomes 126 and prints as "2:06".
    int s = (int) (seconds + 0.5);
    snprintf(out, size, "%d:%02d", s / 60, s % 60);
}

static void ShowProgress(int done, int total, double elapsed)
{
    const int barWidth = 30;
    // With done 150 of total 600, the bar gets 150*30/600 = 7 '#' and the percentage is 25. A
    // total of 0 shows a full bar.
    int filled = total ? (int) ((long long) done * barWidth / total) : barWidth;
    char bar[barWidth + 1];
    for (int i = 0; i < barWidth; i++)
        bar[i] = i < filled ? '#' : '.';
    bar[barWidth] = 0;
    char spent[16], left[16];
    FormatDuration(spent, sizeof(spent), elapsed);
    // The remaining time is extrapolated linearly: 10 s spent on 150 of 600 frames gives
    // 10*450/150 = 30 s, shown as "0:30". Before any frame is done it shows 0.
    FormatDuration(left, sizeof(left), done ? elapsed * (total - done) / done : 0);
    fprintf(stderr, "\r[%s] frame %d/%d %3d%%  %s spent, %s left ", bar, done, total,
            total ? (int) ((long long) done * 100 / total) : 100, spent, left);
}

// Should DrawFrame end the process after all, the frames handed over are
// written and the video is still finished.
static VideoEncoder encoder;
static FrameWriter* writer = nullptr;
// Registered with atexit. main clears writer after finishing it, so a normal return does not
// finish it twice. The encoder is finished only while its pid is non-negative.
static void FinishVideoAtExit()
{
    if (writer)
        FinishFrameWriter(writer);
    writer = nullptr;
    if (encoder.pid >= 0)
        FinishVideoEncoder(&encoder);
}

int main(int argc, char** argv)
{
    Options o;
    if (!ParseOptions(argc, argv, &o)) {
        fputs(usage, stderr);
        return 2;
    }
    // Must happen before ChangeToProgramFolder changes the working directory, or relative output
    // paths would land in the program's tree.
    o.framesDir = Absolute(o.framesDir);
    o.videoFile = Absolute(o.videoFile);
    // EEXIST is tolerated so an existing frames directory can be reused.
    if (!o.framesDir.empty() && mkdir(o.framesDir.c_str(), 0777) != 0 && errno != EEXIST) {
        fprintf(stderr, "ostraven-halls-capture: cannot make %s: %s\n", o.framesDir.c_str(), strerror(errno));
        return 1;
    }
    if (!ChangeToProgramFolder()) {
        fprintf(stderr, "ostraven-halls-capture: cannot find the runnable tree\n");
        return 1;
    }

    const float frameSeconds = FixedFrameSeconds(o.fps);
    int last = CountDemoFrames(frameSeconds);
    // --to 10 at 60 fps gives frame 600. The 1e-6 keeps a product that should be whole, but lands
    // just below it, from losing a frame. A --to past the demo's end leaves last unchanged.
    if (o.to >= 0 && std::floor(o.to * o.fps + 1e-6) < last)
        last = (int) std::floor(o.to * o.fps + 1e-6);
    // Frame N shows time N/fps, so --from 2 at 60 fps starts at frame 120. Frames start at 1,
    // hence the clamp.
    int first = (int) std::ceil(o.from * o.fps - 1e-6);
    if (first < 1)
        first = 1;
    // Nothing after the last frame asked for is drawn.
    if (!o.only.empty()) {
        // The list must lie inside the --from/--to range. first and last then shrink to its ends,
        // so drawing stops after its last frame.
        if (o.only.front() < first || o.only.back() > last) {
            fprintf(stderr, "ostraven-halls-capture: --only names a frame outside %d to %d\n", first, last);
            return 2;
        }
        first = o.only.front();
        last = o.only.back();
    }
    // This happens for example with --from 10 --to 5.
    if (first > last) {
        fprintf(stderr, "ostraven-halls-capture: no frame between --from and --to (the demo draws frames 1 to %d)\n",
                CountDemoFrames(frameSeconds));
        return 2;
    }

    if (!StartOfflineDemo())
        return 1;

    if (!StartFrameReadBack())
        return 1;
    // The output is scaled only when its size differs from the demo's.
    const bool scaled = o.width != demoWidth || o.height != demoHeight;
    FrameScaler* scaler = scaled ? CreateFrameScaler(o.width, o.height) : nullptr;

    if (!o.videoFile.empty()) {
        bool haveMusic = access(musicPath, R_OK) == 0;
        if (!haveMusic)
            fprintf(stderr, "ostraven-halls-capture: %s is missing: the video has no sound\n", musicPath);
        // The audio starts at first/fps and lasts the written span. For frames 120 to 239 at 60
        // fps, it starts at 2 s and lasts 2 s.
        if (!StartVideoEncoder(&encoder, o.videoFile.c_str(), o.width, o.height, o.fps,
                               haveMusic ? musicPath : nullptr, (double) first / o.fps,
                               (double) (last - first + 1) / o.fps))
            return 1;
    }
    FrameOutput output;
    output.framesDir = o.framesDir;
    // The encoder counts as running while its pid is non-negative, and only then is it handed to
    // the writer.
    output.encoder = encoder.pid >= 0 ? &encoder : nullptr;
    output.scaler = scaler;
    output.width = o.width;
    output.height = o.height;
    // The writer exists before the exit handler is registered, so the handler always sees a valid
    // pointer or nullptr.
    writer = StartFrameWriter(output);
    atexit(FinishVideoAtExit);

    // Frame n is read back while frame n + 1 is drawn, and written by the
    // writer's thread while the frames after it are drawn.
    auto written = [&](int n) {
        // Frames before first are drawn but not written. The binary search relies on the list
        // being sorted.
        return n >= first && (o.only.empty() || std::binary_search(o.only.begin(), o.only.end(), n));
    };
    const bool progress = isatty(STDERR_FILENO);
    const double start = Now();
    double shown = 0;
    int waiting = 0;  // the frame whose pixels are on their way back, or 0
    bool ok = true;
    // Runs to last + 1 so the final frame's pixels, requested one pass earlier, are collected in a
    // pass that draws nothing.
    for (int n = 1; n <= last + 1 && ok; n++) {
        // A frame is skipped if it lies past last or if the demo would end in it.
        bool drawn = n <= last && !NextFrameEndsDemo(frameSeconds);
        if (drawn) {
            StepDemoFrame(n, o.fps);
            if (written(n))
                ReadDemoFrameLater(n % 2);
            PresentDemoFrame();
        }
        if (waiting) {
            // This blocks while all three buffers are filled or queued, which is when writing has
            // fallen behind.
            unsigned char* frame = NextFrameBuffer(writer);
            ok = CollectDemoFrame(waiting % 2, frame);
            // The buffer is queued even if collecting failed, so it returns to the free list.
            WriteFrameLater(writer, frame, waiting);
            ok = ok && !FrameWriterFailed(writer);
        }
        waiting = drawn && written(n) ? n : 0;
        if (!drawn)
            break;  // the demo would end the process in this frame without showing it
        // Progress is redrawn at most four times a second, plus once on the last frame so the bar
        // ends full.
        if (progress && (Now() - shown > 0.25 || n == last)) {
            shown = Now();
            ShowProgress(n, last, shown - start);
        }
    }
    if (progress)
        fputc('\n', stderr);

    // FinishFrameWriter is the left operand, so it always runs and joins the thread before the
    // encoder's pipe is closed below.
    ok = FinishFrameWriter(writer) && ok;
    // Clearing the pointer keeps the exit handler from finishing the writer a second time.
    writer = nullptr;
    if (encoder.pid >= 0 && !FinishVideoEncoder(&encoder)) {
        fprintf(stderr, "ostraven-halls-capture: ffmpeg could not finish %s\n", o.videoFile.c_str());
        ok = false;
    }
    // The scaler is destroyed only after the writer thread, which uses it, has been joined.
    if (scaler)
        DestroyFrameScaler(scaler);
    StopFrameReadBack();
    StopOfflineDemo();
    if (ok) {
        char spent[16];
        FormatDuration(spent, sizeof(spent), Now() - start);
        // With --only, just the listed frames count. Otherwise every frame from first to last is
        // counted.
        int count = o.only.empty() ? last - first + 1 : (int) o.only.size();
        fprintf(stderr, "ostraven-halls-capture: frames %d to %d (%d at %d fps) in %s to %s\n", first, last,
                count, o.fps, spent, (!o.videoFile.empty() ? o.videoFile : o.framesDir).c_str());
    }
    // main exits with 0 on success and 1 when any output or set-up step fails. Option errors
    // return 2 earlier.
    return ok ? 0 : 1;
}
