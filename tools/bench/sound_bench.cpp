// ostraven-sound-bench — the sound layer's figures: how far the spectrum is
// from what is heard on a real sound server, and the CPU time of the audio
// callback per device buffer. Prints figures, asserts nothing.
#include <pthread.h>
#include <sched.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/sound/sound_output.h"
#include "platform/sound_internal.h"
#include "platform/sound_server.h"

static const char usage[] =
    "usage: ostraven-sound-bench [--repeat N] [--sdl-driver NAME] [--latency-msec MS]\n"
    "                            [--callbacks N] [--fifo] [MUSIC.mp3]\n"
    "\n"
    "1. With a PulseAudio at PULSE_SERVER (the test command starts a private one;\n"
    "   `pulseaudio -n` with module-null-sink and module-native-protocol-unix does):\n"
    "   plays a tone that rises six times through the layer's own choice of output\n"
    "   (or SDL's driver NAME) into a null sink of its own, records the sink's\n"
    "   monitor (PULSE_LATENCY_MSEC=MS for the played stream alone), and prints for buffer\n"
    "   lengths of 50, 200 and 1000 ms how much later (+) or earlier (-) the\n"
    "   spectrum showed each rise than the sink played it, N times (default 3),\n"
    "   with the round trip of a marker that bounds the recorder's own lateness.\n"
    "2. The CPU time of the audio callback (mixing one device buffer from memory\n"
    "   and keeping the clock of the sample heard), median and worst over 2000\n"
    "   buffers of MUSIC (default data/dorvin_ombrel_clipped.mp3), and the CPU\n"
    "   time of decoding one block ahead on the sound thread.\n"
    "3. How long the output's callback takes: MUSIC plays in real time through\n"
    "   an output of the bench's own whose thread asks for the frames due once a\n"
    "   millisecond and sets the heard clock as the PulseAudio output does (mix,\n"
    "   clock, music kept on the clock), with the decoder running and the\n"
    "   spectrum read 60 times a second as the demo does. Nothing in that path\n"
    "   waits for another thread, so what is measured is the callback's own wall\n"
    "   time, N times (default 100000), beside its CPU time: wall time beyond\n"
    "   the CPU time is time the thread was not running (the machine's\n"
    "   scheduling); beside it, the same frames summed in plain code, timed\n"
    "   alike, show what the machine does to so short a stretch; and the\n"
    "   kernel's count of the callbacks in which the thread gave up the\n"
    "   processor itself (it waited on something) or was preempted. Run it with\n"
    "   `yes > /dev/null` twice beside it for the figure under load. --fifo runs\n"
    "   that thread at real-time priority (SCHED_FIFO), as audio threads may run.\n";

// CPU time used by the calling thread alone, in ms, so the difference of two calls on one thread
// is the CPU cost of the code between them, without time the thread spent off the processor.
static double CpuMs()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

static void PrintOffsets(int repeat, const char* sdlDriver, const char* latencyMsec)
{
    // Without a reachable server the first part prints one line and returns; the other parts still
    // run.
    if (!realaudio::ServerRuns()) {
        printf("spectrum against what is heard: no PulseAudio at PULSE_SERVER, skipped\n");
        return;
    }
    printf("spectrum minus heard, per rise (ms; negative: the spectrum leads)\n");
    // Each buffer length is measured `repeat` times, each run into a new PrivateSink, so no run
    // records what an earlier one played.
    for (int bufferMs : {50, 200, 1000}) {
        for (int r = 0; r < repeat; r++) {
            realaudio::PrivateSink sink("bench");
            realaudio::HeardOffsets o = realaudio::MeasureHeardOffsets(bufferMs, sink.name, sdlDriver, latencyMsec);
            printf("  %4d ms buffer:", bufferMs);
            // A failed run prints its reason instead of offsets, and the next run goes on.
            if (!o.error.empty()) {
                printf(" %s\n", o.error.c_str());
                continue;
            }
            // Seconds become signed milliseconds with one decimal: 0.0123 prints as "+12.3",
            // -0.004 as "-4.0".
            for (double s : o.seconds)
                printf(" %+6.1f", s * 1000);
            printf("   (%d disturbed rises left out) recorder late by at most %.1f ms\n", o.disturbed, o.markerBound * 1000);
        }
    }
    // Closes the sound library so the next part starts from no open output.
    FSOUND_Close();
}

// Plays `music` on `output` with the spectrum on, as the demo does; null,
// with the reason printed after `what`, where it cannot.
static FSOUND_STREAM* PlayMusic(int output, const char* music, const char* what)
{
    // Closed first, so the output set next applies to a fresh initialisation and not to an earlier
    // part's session.
    FSOUND_Close();
    FSOUND_SetOutput(output);
    if (!FSOUND_Init(44100, 32, 0)) {
        printf("%s: no sound library\n", what);
        return nullptr;
    }
    FSOUND_STREAM* stream = FSOUND_Stream_Open(music, FSOUND_NORMAL, 0, 0);
    if (!stream) {
        printf("%s: cannot open %s\n", what, music);
        // On failure the library is closed again, so a null return leaves nothing open.
        FSOUND_Close();
        return nullptr;
    }
    FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, false);
    // The FFT unit is switched on, so the spectrum reads in the later parts do the demo's analysis
    // work.
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), true);
    return stream;
}

static void PrintCallbackCost(const char* music)
{
    // The non-real-time output plays nothing aloud; the loop below drives every mix itself.
    FSOUND_STREAM* stream = PlayMusic(FSOUND_OUTPUT_NOSOUND_NONREALTIME, music, "callback");
    if (!stream)
        return;
    // 2048 frames at 44100 Hz are about 46.4 ms of sound.
    const int frames = 2048;  // SDL's longest real-device buffer
    std::vector<short> pcm(frames * 2);
    std::vector<double> mix, decode;
    for (int i = 0; i < 2000; i++) {
        // DecodeAhead is called until it reports nothing more, each call timed into `decode`, so
        // the mix timed next does not include decoding.
        for (;;) {  // decoding is the sound thread's work: timed on its own
            double before = CpuMs();
            bool more = DecodeAhead(stream);
            if (!more)
                break;
            decode.push_back(CpuMs() - before);
        }
        double before = CpuMs();
        // The mix and the heard-clock update are timed together as one callback.
        ObserveHeardClock(MixSound(pcm.data(), frames), SDL_GetPerformanceCounter());
        mix.push_back(CpuMs() - before);
        // The spectrum is read once per buffer, outside the timed span.
        FSOUND_DSP_GetSpectrum();
    }
    std::sort(mix.begin(), mix.end());
    std::sort(decode.begin(), decode.end());
    printf("callback, one buffer of %d frames (%.1f ms): median %.3f ms, worst %.3f ms CPU\n", frames,
           frames * 1000.0 / 44100, mix[mix.size() / 2], mix.back());
    // `decode` stays empty when no block was decoded ahead, and indexing it would be out of range,
    // so the line is left out.
    if (!decode.empty())
        printf("decoding one block of %d frames ahead: median %.3f ms, worst %.3f ms CPU\n", soundDecodeBlock,
               decode[decode.size() / 2], decode.back());
    FSOUND_Close();
}

struct Durations {
    std::vector<double> ms;
    void Print(const char* what)
    {
        std::sort(ms.begin(), ms.end());
        // In the sorted list, upper_bound finds the first entry above 1.0, so `over` counts the
        // entries strictly over 1 ms.
        size_t over = ms.end() - std::upper_bound(ms.begin(), ms.end(), 1.0);
        // Needs at least one entry. The 99.9 % figure is the entry at size * 999 / 1000: of 100000
        // callbacks, index 99900.
        printf("  %-22s median %.4f ms, 99.9 %% %.3f ms, worst %.3f ms, %zu of %zu over 1 ms\n", what,
               ms[ms.size() / 2], ms[ms.size() * 999 / 1000], ms.back(), over, ms.size());
    }
};

static double WallMs()
{
    timespec t;
    // The monotonic clock is not moved by changes to the system time, so differences are true
    // elapsed time.
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

// The bench's output: a thread that asks for what is due once a millisecond,
// as a real output's callback does, and times each callback.
static std::thread* probeThread = nullptr;
// The loop does no work until ProbeStart sets probeStarted; ProbeClose sets probeStop to end it.
static std::atomic<bool> probeStarted{false}, probeStop{false};
// Set by PrintCallbackDurations before the output opens; the loop stops once this many callbacks
// are timed.
static int probeCallbacks = 0;
// Atomic because the main thread polls it while the probe thread counts.
static std::atomic<int> probeCount{0};  // callbacks timed so far
static bool probeFifo = false;
// Whether the change to SCHED_FIFO succeeded, so the report only claims real-time priority when it
// applied.
static bool probeRanFifo = false;
static int probeSlow = 0, probeSlowStolen = 0;  // callbacks over 1 ms, and those the hypervisor took time from
// Callbacks in which the thread gave up the processor itself (it waited on
// something: a lock, a condition, a sleep, blocking I/O), and those in which
// the system took it away (preempted): the kernel's own counts.
static int probeWaited = 0, probePreempted = 0;

// Time the machine's hypervisor gave to others while this machine wanted to
// run (the steal column of /proc/stat, in ticks of 10 ms); -1 where unknown.
static long long StealTicks(int statFd)
{
    char text[512];
    // pread at offset 0 rereads the file from its start on the same descriptor with no seek. If
    // open failed, the descriptor is -1, pread fails and the result is -1.
    ssize_t n = pread(statFd, text, sizeof(text) - 1, 0);
    if (n <= 0)
        return -1;
    text[n] = 0;
    unsigned long long v[8];
    // The eight numbers of the first "cpu" line are user, nice, system, idle, iowait, irq, softirq
    // and steal; any other shape gives -1.
    if (sscanf(text, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
               &v[7]) != 8)
        return -1;
    return (long long) v[7];
}
static Durations probeWall, probeCpu, probePlain;
// Volatile, so the compiler cannot drop the plain loop whose result nothing else reads.
static volatile long long probeSum = 0;  // kept, so that the plain work is done

static void ProbeLoop()
{
    if (probeFifo) {
        sched_param priority = {};
        // Ten above the lowest FIFO priority; without the privilege for it the call fails and the
        // thread keeps its normal scheduling.
        priority.sched_priority = sched_get_priority_min(SCHED_FIFO) + 10;
        probeRanFifo = pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) == 0;
    }
    std::vector<short> pcm(4096 * 2);
    int statFd = open("/proc/stat", O_RDONLY);
    double begun = 0;
    long long written = 0;
    while (!probeStop && (int) probeWall.ms.size() < probeCallbacks) {
        // One turn per millisecond, as a device asking for frames would.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!probeStarted || sound.deviceLost)
            continue;
        // The clock of due frames starts at the first turn after ProbeStart, not when the thread
        // starts.
        if (begun == 0)
            begun = WallMs();
        // Frames owed since `begun` minus those handed out: 2.5 ms in at 44100 Hz with 100
        // written, 110 - 100 = 10 are due.
        long long due = (long long) ((WallMs() - begun) * sound.mixRate / 1000) - written;
        // Clamped to 0..4096, the stereo frames `pcm` holds, so a late wake-up never asks for more
        // than the buffer takes.
        int frames = (int) std::min<long long>(std::max<long long>(due, 0), 4096);
        long long stealBefore = StealTicks(statFd);
        rusage before, after;
        getrusage(RUSAGE_THREAD, &before);
        double wall = WallMs(), cpu = CpuMs();
        long long start = MixSound(pcm.data(), frames);
        SetHeardClock((double) start, SDL_GetPerformanceCounter());
        KeepMusicOnTheClock();
        // Read right after the callback, before the CPU read and getrusage, so the wall span
        // covers only the mix, SetHeardClock and KeepMusicOnTheClock.
        double mixed = WallMs();
        probeCpu.ms.push_back(CpuMs() - cpu);
        getrusage(RUSAGE_THREAD, &after);
        // Counts callbacks with at least one voluntary (or, next line, involuntary) context
        // switch, not the number of switches.
        probeWaited += after.ru_nvcsw > before.ru_nvcsw;
        probePreempted += after.ru_nivcsw > before.ru_nivcsw;
        // The same frames read once more, in code of no lock or layer: what
        // the machine alone does to a stretch of work of about that length.
        double plain = WallMs();
        long long sum = 0;
        for (int i = 0; i < frames * 2; i++)
            sum += pcm[i] * (i & 7);
        probeSum = probeSum + sum;
        double summed = WallMs();
        probeWall.ms.push_back(mixed - wall);
        probePlain.ms.push_back(summed - plain);
        // Only callbacks over 1 ms read the steal column again; if both reads failed, -1 > -1 is
        // false and none counts as stolen.
        if (mixed - wall > 1.0) {
            probeSlow++;
            probeSlowStolen += StealTicks(statFd) > stealBefore;
        }
        // Frames handed out, so the next `due` is what wall time owes beyond them.
        written += frames;
        probeCount++;
    }
    close(statFd);
}

// The arguments are ignored: the probe takes its rate from sound.mixRate.
static bool ProbeOpen(int, int)
{
    probeStarted = false;
    probeStop = false;
    probeCount = 0;
    probeSlow = probeSlowStolen = 0;
    probeWaited = probePreempted = 0;
    // Reserved for every callback up front, so the probe thread's appends do not reallocate while
    // it runs.
    probeWall.ms.reserve(probeCallbacks);
    probeCpu.ms.reserve(probeCallbacks);
    probePlain.ms.reserve(probeCallbacks);
    // The thread starts now but only sleeps until ProbeStart.
    probeThread = new std::thread(ProbeLoop);
    return true;
}

static void ProbeStart()
{
    probeStarted = true;
}

static bool ProbeLost()
{
    // The bench's output never reports its device lost.
    return false;
}

static void ProbeClose()
{
    // The loop sees probeStop at its next check, within about a millisecond, so the join waits no
    // longer than one turn and a callback.
    probeStop = true;
    probeThread->join();
    delete probeThread;
    probeThread = nullptr;
}

static const SoundOutput probeOutput = {"bench", ProbeOpen, ProbeStart, ProbeLost, ProbeClose};

static void PrintCallbackDurations(const char* music, int callbacks)
{
    probeCallbacks = callbacks;
    // Set before PlayMusic and cleared on each way out, so the layer uses the bench's output only
    // for this part.
    sound.testDevice = &probeOutput;
    FSOUND_STREAM* stream = PlayMusic(FSOUND_OUTPUT_DSOUND, music, "callback durations");
    if (!stream) {
        sound.testDevice = nullptr;
        return;
    }
    // The demo's frames: one spectrum each, 60 a second, until the callbacks are counted.
    while (probeCount < callbacks) {
        FSOUND_DSP_GetSpectrum();
        SDL_Delay(16);
    }
    FSOUND_Stream_Close(stream);
    FSOUND_Close();
    sound.testDevice = nullptr;
    printf("the output's callback (mix, heard clock, music clock), %d callbacks, music playing%s:\n", callbacks,
           probeRanFifo ? ", at real-time priority" : "");
    // Reached only with callbacks > 0, which Print's indexing needs.
    probeWall.Print("wall time:");
    probeCpu.Print("CPU time:");
    probePlain.Print("the frames summed:");
    printf("  of the %d over 1 ms, %d overlapped time the hypervisor gave to others (steal)\n", probeSlow,
           probeSlowStolen);
    printf("  callbacks that waited on anything (gave up the processor themselves): %d of %d; "
           "preempted by the system: %d\n", probeWaited, callbacks, probePreempted);
}

int main(int argc, char** argv)
{
    int repeat = 3;
    const char* sdlDriver = nullptr;
    const char* latencyMsec = nullptr;
    int callbacks = 100000;
    const char* music = "data/dorvin_ombrel_clipped.mp3";
    for (int i = 1; i < argc; i++) {
        // An option that needs a value but is last falls through to the branch below: the usage
        // text on stderr and exit code 2.
        if (!strcmp(argv[i], "--repeat") && i + 1 < argc) {
            repeat = atoi(argv[++i]);
        } else if (!strcmp(argv[i], "--sdl-driver") && i + 1 < argc) {
            sdlDriver = argv[++i];
        } else if (!strcmp(argv[i], "--latency-msec") && i + 1 < argc) {
            latencyMsec = argv[++i];
        } else if (!strcmp(argv[i], "--callbacks") && i + 1 < argc) {
            callbacks = atoi(argv[++i]);
        } else if (!strcmp(argv[i], "--fifo")) {
            probeFifo = true;
        } else if (argv[i][0] == '-') {
            // --help prints the usage on stdout and exits 0; any other unknown option prints it on
            // stderr and exits 2.
            fputs(usage, strcmp(argv[i], "--help") ? stderr : stdout);
            return strcmp(argv[i], "--help") ? 2 : 0;
        } else {
            // A word without a leading '-' names the music; if several are given, the last one
            // wins.
            music = argv[i];
        }
    }
    PrintOffsets(repeat, sdlDriver, latencyMsec);
    PrintCallbackCost(music);
    // --callbacks 0 or a negative count skips the third part.
    if (callbacks > 0)
        PrintCallbackDurations(music, callbacks);
    return 0;
}
