// video_encoder.cpp — the ffmpeg program as the video writer: raw RGB frames on
// its standard input, the music file read by ffmpeg itself from the first
// frame's time on, H.264 (yuv420p) and AAC in an MP4.
//
// x264's preset, measured on 481 frames of scenes 2 and 3 at CRF 18 (CPU time
// per frame on this 2-core machine; luma PSNR of the decoded video against the
// same frames in yuv420p; size): fast 16.8 ms, 41.10 dB, 4.94 MB; faster
// 11.4 ms, 41.04 dB, 4.88 MB; veryfast 8.1 ms, 40.30 dB, 4.78 MB; superfast
// 6.4 ms, 44.7 dB, 11.5 MB. The whole demo with "faster" took 250 s of CPU
// (drawing included), too close to twice the demo's 154.6 s for two cores;
// "veryfast" saves a third of the encoding for 0.8 dB and stays well above
// what the eye tells apart at this rate.
#include "capture.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

extern char** environ;

bool StartVideoEncoder(VideoEncoder* encoder, const char* path, int width, int height, int fps,
                       const char* music, double audioStart, double audioSeconds)
{
    char size[32], rate[16], start[32], length[32];
    snprintf(size, sizeof(size), "%dx%d", width, height);
    snprintf(rate, sizeof(rate), "%d", fps);
    snprintf(start, sizeof(start), "%.6f", audioStart);
    snprintf(length, sizeof(length), "%.6f", audioSeconds);

    const char* args[64];
    int n = 0;
    const char* head[] = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                          "-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size", size,
                          "-framerate", rate, "-i", "pipe:0"};
    for (const char* a : head)
        args[n++] = a;
    if (music) {
        const char* audio[] = {"-ss", start, "-t", length, "-i", music, "-map", "0:v:0", "-map", "1:a:0",
                               "-c:a", "aac", "-b:a", "192k"};
        for (const char* a : audio)
            args[n++] = a;
    }
    const char* tail[] = {"-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p",
                          "-movflags", "+faststart", path};
    for (const char* a : tail)
        args[n++] = a;
    args[n] = nullptr;

    int fds[2];
    if (pipe(fds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    pid_t pid;
    int error = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, (char* const*) args, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (error != 0) {
        close(fds[1]);
        fprintf(stderr, "cannot start ffmpeg (is it installed?)\n");
        return false;
    }
    // A write to an ffmpeg that has died must fail, not kill the capture.
    signal(SIGPIPE, SIG_IGN);
    encoder->pid = pid;
    encoder->pipe = fds[1];
    encoder->frameBytes = width * height * 3;
    return true;
}

bool EncodeVideoFrame(VideoEncoder* encoder, const unsigned char* rgb)
{
    int done = 0;
    while (done < encoder->frameBytes) {
        ssize_t n = write(encoder->pipe, rgb + done, encoder->frameBytes - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += (int) n;
    }
    return true;
}

bool FinishVideoEncoder(VideoEncoder* encoder)
{
    if (encoder->pid < 0)
        return false;
    close(encoder->pipe);
    encoder->pipe = -1;
    int status = 0;
    while (waitpid(encoder->pid, &status, 0) < 0 && errno == EINTR) {
    }
    encoder->pid = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
