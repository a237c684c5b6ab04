// frame_writer.cpp — a thread that scales and writes the finished frames (PNG
// files, the video encoder's pipe) while the main thread draws the next ones.
// Three frame buffers go round: one being filled, one waiting, one written; the
// main thread waits only when the writing falls behind by two frames.
#include "capture.h"

#include <climits>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

struct FrameWriter {
    FrameOutput output;
    std::vector<unsigned char> buffers[3], scaled;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<unsigned char*> free;
    std::deque<std::pair<unsigned char*, int>> queued;  // buffer, frame number
    bool stopping = false, failed = false;
    std::thread thread;
};

static bool WriteOneFrame(FrameWriter* w, const unsigned char* frame, int number)
{
    const FrameOutput& o = w->output;
    const unsigned char* picture = frame;
    if (o.scaler) {
        ScaleFrame(o.scaler, frame, w->scaled.data());
        picture = w->scaled.data();
    }
    if (!o.framesDir.empty()) {
        char path[PATH_MAX + 32];
        snprintf(path, sizeof(path), "%s/frame_%06d.png", o.framesDir.c_str(), number);
        if (!WritePng(path, picture, o.width, o.height)) {
            fprintf(stderr, "\nostraven-halls-capture: cannot write %s\n", path);
            return false;
        }
    }
    if (o.encoder && o.encoder->pid >= 0 && !EncodeVideoFrame(o.encoder, picture)) {
        fprintf(stderr, "\nostraven-halls-capture: ffmpeg stopped taking frames\n");
        return false;
    }
    return true;
}

static void WriteFrames(FrameWriter* w)
{
    std::unique_lock<std::mutex> held(w->lock);
    for (;;) {
        w->changed.wait(held, [w] { return w->stopping || !w->queued.empty(); });
        if (w->queued.empty())
            return;  // stopping, and everything is written
        auto [frame, number] = w->queued.front();
        w->queued.pop_front();
        bool skip = w->failed;  // after a failure the rest is only handed back
        held.unlock();
        bool ok = skip || WriteOneFrame(w, frame, number);
        held.lock();
        w->failed = w->failed || !ok;
        w->free.push_back(frame);
        w->changed.notify_all();
    }
}

FrameWriter* StartFrameWriter(const FrameOutput& output)
{
    FrameWriter* w = new FrameWriter;
    w->output = output;
    for (std::vector<unsigned char>& buffer : w->buffers) {
        buffer.resize((size_t) demoWidth * demoHeight * 3);
        w->free.push_back(buffer.data());
    }
    if (output.scaler)
        w->scaled.resize((size_t) output.width * output.height * 3);
    w->thread = std::thread(WriteFrames, w);
    return w;
}

unsigned char* NextFrameBuffer(FrameWriter* w)
{
    std::unique_lock<std::mutex> held(w->lock);
    w->changed.wait(held, [w] { return !w->free.empty(); });
    unsigned char* buffer = w->free.back();
    w->free.pop_back();
    return buffer;
}

void WriteFrameLater(FrameWriter* w, unsigned char* rgb, int frame)
{
    std::lock_guard<std::mutex> held(w->lock);
    w->queued.push_back({rgb, frame});
    w->changed.notify_all();
}

bool FrameWriterFailed(FrameWriter* w)
{
    std::lock_guard<std::mutex> held(w->lock);
    return w->failed;
}

bool FinishFrameWriter(FrameWriter* w)
{
    {
        std::lock_guard<std::mutex> held(w->lock);
        w->stopping = true;
        w->changed.notify_all();
    }
    w->thread.join();
    bool ok = !w->failed;
    delete w;
    return ok;
}
