// The Windows build's sound layer played as the demo plays it, for a test on
// the Linux side that records what the sound server plays:
//
//   ostraven-spectrum-probe.exe FILE BUFFER_MS SECONDS [BIN]
//
// plays FILE and polls one bin of the spectrum (23 unless given) every
// millisecond for SECONDS. Standard output, one line each, flushed at once:
//   output NAME         the output the layer chose
//   c T                 the performance counter read just before printing
//   r T VALUE           the bin's value changed; T is when it was read
// T in seconds of the performance counter. The reader times each "c" line as
// it arrives: the quickest of them sets this clock against its own.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "platform/fsound.h"
#include "platform/sound/sound_output.h"
#include "platform/sound_internal.h"

static double Now()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return (double) counter.QuadPart / (double) frequency.QuadPart;
}

int main(int argc, char** argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: ostraven-spectrum-probe FILE BUFFER_MS SECONDS [BIN]\n");
        return 2;
    }
    int bin = argc > 4 ? atoi(argv[4]) : 23;
    FSOUND_SetOutput(FSOUND_OUTPUT_DSOUND);
    FSOUND_SetBufferSize(atoi(argv[2]));
    if (!FSOUND_Init(44100, 32, 0)) {
        fprintf(stderr, "FSOUND_Init failed: %d\n", FSOUND_GetError());
        return 1;
    }
    FSOUND_STREAM* stream = FSOUND_Stream_Open(argv[1], FSOUND_NORMAL, 0, 0);
    if (!stream) {
        fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, false);
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), true);
    printf("output %s\n", sound.device ? sound.device->name : "none");
    fflush(stdout);

    double begin = Now(), lastClock = 0, end = begin + atof(argv[3]);
    float last = -1;
    for (double now = begin; now < end; now = Now()) {
        if (now - lastClock >= 0.05) {
            lastClock = Now();
            printf("c %.7f\n", lastClock);
            fflush(stdout);
        }
        double before = Now();
        float value = FSOUND_DSP_GetSpectrum()[bin];
        double after = Now();
        // A value read while this thread was held up has no known time.
        if (value != last && after - before <= 0.001) {
            printf("r %.7f %.6f\n", (before + after) / 2, value);
            fflush(stdout);
        }
        last = value;
        Sleep(1);
    }
    FSOUND_Close();
    return 0;
}
