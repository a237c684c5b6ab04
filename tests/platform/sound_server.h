// Measuring the sound layer on a real sound server: the private PulseAudio the
// test command starts (its null sink "demo"), found through XDG_RUNTIME_DIR.
// A recorder timestamps the sink's monitor as it arrives, so that we know when
// each frame was heard; the spectrum is polled against the same clock.
//
// Timing error of the measurement itself: the sink renders its frames on the
// system clock, so the time a frame was heard is the lower envelope of
// (arrival - frames since / rate) over the chunks that follow it: late chunks
// do not move it, and it is late by the quickest delivery only. That delivery
// is bounded by a known marker through the same server: a click written into
// the sink by pacat (2 ms latency) at a known time reaches the recorder no
// later than its whole round trip, so no delivery can be later than that.
#pragma once

#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/fsound.h"
#include "platform/fsound_test_files.h"

extern char** environ;

namespace realaudio {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point t)
{
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// Whether the private server answers (PULSE_SERVER, exported by the test command).
inline bool ServerRuns()
{
    const char* server = getenv("PULSE_SERVER");
    if (!server || !*server)
        return false;
    return std::system("pactl info > /dev/null 2>&1") == 0;
}

inline std::string CommandOutput(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof(buffer), pipe))
            out += buffer;
        pclose(pipe);
    }
    return out;
}

// A child process with its standard input or output on a pipe.
struct Child {
    pid_t pid = -1;
    int fd = -1;

    bool Start(const std::vector<std::string>& args, bool readFromIt)
    {
        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (readFromIt)
            posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        else
            posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back((char*) a.c_str());
        argv.push_back(nullptr);
        int result = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(readFromIt ? pipeFds[1] : pipeFds[0]);
        fd = readFromIt ? pipeFds[0] : pipeFds[1];
        return result == 0;
    }
    void Stop()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (fd >= 0)
            close(fd);
        pid = -1;
        fd = -1;
    }
    ~Child() { Stop(); }
};

// Whether a PulseAudio server (or pipewire-pulse) answers at `address` within 5 s.
inline bool AnswersAt(const std::string& address)
{
    std::string check = "PULSE_SERVER=" + address + " pactl info > /dev/null 2>&1";
    for (int i = 0; i < 100; i++) {
        if (std::system(check.c_str()) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Whether `samples` hold 2 ms of exact zeros between `from` and `to`: the
// server had nothing to play there (a client was late).
inline bool HasGap(const std::vector<short>& samples, long long from, long long to)
{
    long long run = 0;
    for (long long i = from < 0 ? 0 : from; i < to && i < (long long) samples.size(); i++) {
        run = samples[i] == 0 ? run + 1 : 0;
        if (run >= 88)
            return true;
    }
    return false;
}

// A PulseAudio of the test's own (a temporary runtime directory, mode 700, and
// the null sink "demo"), which the test may stop and start again.
class OwnServer {
public:
    OwnServer()
    {
        char pattern[] = "/tmp/ostraven-pulse-XXXXXX";
        if (mkdtemp(pattern))
            dir = pattern;
    }
    ~OwnServer()
    {
        Stop();
        if (!dir.empty())
            std::system(("rm -rf '" + dir + "'").c_str());
    }
    std::string Address() const { return "unix:" + dir + "/pulse/native"; }
    bool Start()
    {
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);  // the child's; ours is restored below
        bool started = server.Start({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                                     "--use-pid-file=no", "--log-target=stderr", "--log-level=0",
                                     "--load=module-null-sink sink_name=demo",
                                     "--load=module-native-protocol-unix auth-anonymous=1"},
                                    true);
        if (saved.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
        if (!started)
            return false;
        return AnswersAt(Address());
    }
    void Stop() { server.Stop(); }
    // Holds the server still (as a starved machine would) or lets it go on.
    void Hold(bool held)
    {
        if (server.pid > 0)
            kill(server.pid, held ? SIGSTOP : SIGCONT);
    }

private:
    std::string dir;
    std::string saved = getenv("XDG_RUNTIME_DIR") ? getenv("XDG_RUNTIME_DIR") : "";
    Child server;
};

// A PipeWire of the test's own, as a Debian 12 desktop runs it: pipewire,
// wireplumber (which links streams to sinks; it needs a D-Bus session bus,
// here a private one) and pipewire-pulse, which answers PulseAudio clients,
// all in a temporary runtime directory, with a configuration of its own
// there (XDG_CONFIG_HOME: drop-ins beside the system's files, which stay as
// they are).
//
// The graph runs at the music's 44.1 kHz (the sinks are made at that rate),
// so that nothing between the layer and the monitor is resampled, and in
// cycles of no less than 256 frames (5.8 ms), PipeWire's own floor for
// PulseAudio clients at 48 kHz: left as it is, that floor of 256/48000 comes
// to 128 frames at 44.1 kHz, and cycles of 2.9 ms drop out on this machine
// even with real-time priority. Longer cycles move what the monitor shows
// against what the server reports by up to a cycle (1024 frames measured up
// to +30 ms). Its threads must run at real-time priority, as PipeWire's own
// module asks and a desktop grants: without it the graph misses cycles even
// when quiet, and plays a cycle of silence each time (measured).
class OwnPipeWire {
public:
    OwnPipeWire()
    {
        char pattern[] = "/tmp/ostraven-pipewire-XXXXXX";
        if (mkdtemp(pattern))
            dir = pattern;
    }
    ~OwnPipeWire()
    {
        for (Child* child : {&pulse, &session, &pipewire, &bus})
            child->Stop();
        if (!dir.empty())
            std::system(("rm -rf '" + dir + "'").c_str());
    }
    std::string Address() const { return "unix:" + dir + "/pulse/native"; }
    bool Start()
    {
        std::string config = dir + "/config";
        std::system(("mkdir -p '" + config + "/pipewire/pipewire.conf.d' '" + config +
                     "/pipewire/pipewire-pulse.conf.d'").c_str());
        std::ofstream(config + "/pipewire/pipewire.conf.d/test.conf")
            << "context.properties = {\n"
               "    default.clock.rate = 44100\n"
               "    default.clock.allowed-rates = [ 44100 ]\n"
               "    default.clock.min-quantum = 256\n"
               "}\n";
        std::ofstream(config + "/pipewire/pipewire-pulse.conf.d/test.conf")
            << "pulse.properties = {\n"
               "    pulse.min.quantum = 256/44100\n"
               "}\n";
        std::string busAddress = "unix:path=" + dir + "/bus";
        std::vector<std::pair<const char*, std::string>> own = {
            {"XDG_RUNTIME_DIR", dir}, {"DBUS_SESSION_BUS_ADDRESS", busAddress}, {"XDG_CONFIG_HOME", config}};
        std::vector<std::pair<const char*, std::string>> saved;  // ours, restored below
        for (auto& [name, value] : own) {
            saved.push_back({name, getenv(name) ? getenv(name) : ""});
            setenv(name, value.c_str(), 1);
        }
        bool started = bus.Start({"dbus-daemon", "--session", "--nofork", "--address=" + busAddress}, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        started = started && pipewire.Start({"pipewire"}, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        started = started && session.Start({"wireplumber"}, false) && pulse.Start({"pipewire-pulse"}, false);
        for (auto& [name, value] : saved) {
            if (value.empty())
                unsetenv(name);
            else
                setenv(name, value.c_str(), 1);
        }
        if (!started)
            return false;
        return AnswersAt(Address());
    }

    // Whether the daemon and pipewire-pulse each run a thread at real-time
    // priority (their graph threads).
    bool GraphRunsInRealTime() const
    {
        for (const Child* child : {&pipewire, &pulse}) {
            bool realtime = false;
            std::string tasks = "/proc/" + std::to_string(child->pid) + "/task";
            if (DIR* d = opendir(tasks.c_str())) {
                while (dirent* entry = readdir(d)) {
                    int policy = sched_getscheduler(atoi(entry->d_name)) & ~SCHED_RESET_ON_FORK;
                    realtime = realtime || (entry->d_name[0] != '.' && (policy == SCHED_FIFO || policy == SCHED_RR));
                }
                closedir(d);
            }
            if (!realtime)
                return false;
        }
        return true;
    }

private:
    std::string dir;
    Child bus, pipewire, session, pulse;
};

// A null sink of the test's own on the server, so that tests and the
// whole-demo run beside them never hear each other; at the music's rate
// (PulseAudio's default; PipeWire would make it at 48 kHz).
class PrivateSink {
public:
    explicit PrivateSink(const std::string& wanted) : name(wanted + "_" + std::to_string(getpid()))
    {
        module = CommandOutput("pactl load-module module-null-sink sink_name=" + name + " rate=44100 2>/dev/null");
        while (!module.empty() && (module.back() == '\n' || module.back() == ' '))
            module.pop_back();
    }
    ~PrivateSink()
    {
        if (!module.empty())
            std::system(("pactl unload-module " + module + " > /dev/null 2>&1").c_str());
    }
    bool Loaded() const { return !module.empty(); }
    const std::string name;

private:
    std::string module;
};

// The latency the recorder and the keeper ask of the server: 2 ms, so that the
// recorder is late by little.
const int helperLatencyMs = 2;

// The sink's monitor, mono 16-bit at 44.1 kHz, with the arrival time of every
// read. Recorded in stereo and mixed here as (left + right) / 2, as the
// layer's spectrum mixes: PipeWire mixes stereo down to mono 3 dB louder,
// which would move every level crossing.
class MonitorRecorder {
public:
    bool Start(const std::string& sink)
    {
        if (!parec.Start({"parec", "--device=" + sink + ".monitor", "--raw", "--format=s16le", "--channels=2",
                          "--rate=44100", "--latency-msec=" + std::to_string(helperLatencyMs)},
                         true))
            return false;
        reader = std::thread([this] { Read(); });
        return true;
    }
    void Stop()
    {
        parec.Stop();  // the reader sees the end of the pipe
        if (reader.joinable())
            reader.join();
    }
    ~MonitorRecorder() { Stop(); }

    std::vector<short> Samples()
    {
        std::lock_guard<std::mutex> guard(lock);
        return samples;
    }
    long long Frames()
    {
        std::lock_guard<std::mutex> guard(lock);
        return (long long) samples.size();
    }
    // When `frame` was heard: the lower envelope of (arrival - frames after it / rate)
    // over the chunks of the next half second (the monitor may pause when
    // nothing plays, so only what follows closely keeps time with it).
    double TimeOfFrame(double frame)
    {
        std::lock_guard<std::mutex> guard(lock);
        double heard = 1e300;
        for (const Arrival& a : arrivals)
            if (a.frames >= frame && a.frames <= frame + 22050)
                heard = std::min(heard, a.time - (a.frames - frame) / 44100.0);
        return heard;
    }
    // When the chunk holding `frame` arrived here; -1 if it has not.
    double ArrivalOfFrame(long long frame)
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const Arrival& a : arrivals)
            if (a.frames > frame)
                return a.time;
        return -1;
    }

private:
    struct Arrival {
        double time;
        long long frames;  // frames received up to and with this chunk
    };

    void Read()
    {
        char buffer[4096];
        std::vector<char> bytes;
        for (;;) {
            ssize_t n = read(parec.fd, buffer, sizeof(buffer));
            double now = Seconds(Clock::now());
            if (n <= 0)
                return;
            bytes.insert(bytes.end(), buffer, buffer + n);
            std::lock_guard<std::mutex> guard(lock);
            size_t whole = bytes.size() / 4 * 4;
            for (size_t i = 0; i < whole; i += 4) {
                short left = (short) ((unsigned char) bytes[i] | ((unsigned char) bytes[i + 1] << 8));
                short right = (short) ((unsigned char) bytes[i + 2] | ((unsigned char) bytes[i + 3] << 8));
                samples.push_back((short) ((left + right) / 2));
            }
            bytes.erase(bytes.begin(), bytes.begin() + whole);
            arrivals.push_back({now, (long long) samples.size()});
        }
    }

    Child parec;
    std::thread reader;
    std::mutex lock;
    std::vector<short> samples;
    std::vector<Arrival> arrivals;
};

// Silence written into the sink in real time by pacat (2 ms latency) for as
// long as it runs: a null sink with nothing playing stops its monitor, and the
// recorder needs frames that keep time. On request it writes a click instead:
// a known marker through the same server.
class KeeperStream {
public:
    bool Start(const std::string& sink, MonitorRecorder& recorder)
    {
        heard = &recorder;
        signal(SIGPIPE, SIG_IGN);  // pacat ends with its server: writes then fail instead
        if (!pacat.Start({"pacat", "--device=" + sink, "--raw", "--format=s16le", "--channels=1", "--rate=44100",
                          "--latency-msec=" + std::to_string(helperLatencyMs)},
                         false))
            return false;
        writer = std::thread([this] { Write(); });
        return true;
    }
    void Stop()
    {
        stop = true;
        if (pacat.pid > 0)
            kill(pacat.pid, SIGTERM);  // a writer blocked on a full pipe sees it break
        if (writer.joinable())
            writer.join();
        pacat.Stop();
    }
    ~KeeperStream() { Stop(); }
    // Writes a click next; returns when it was written.
    double Click()
    {
        clickWanted = true;
        while (clickWanted)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return clickWritten;
    }

private:
    void Write()
    {
        const int chunk = 88;  // 2 ms
        std::vector<short> silence(chunk, 0), click(chunk);
        for (int i = 0; i < chunk; i++)
            click[i] = (short) (20000 * std::sin(2 * M_PI * i / 8.0));
        // One chunk starts the sink; real time counts from when its monitor
        // runs, so that no backlog builds up while the server gets going.
        if (write(pacat.fd, silence.data(), chunk * 2) != chunk * 2)
            return;
        while (!stop && heard->Frames() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Clock::time_point begin = Clock::now();
        for (long long n = 0; !stop; n++) {
            std::this_thread::sleep_until(begin + std::chrono::microseconds(n * chunk * 1000000 / 44100));
            bool isClick = clickWanted;
            if (isClick)
                clickWritten = Seconds(Clock::now());
            if (write(pacat.fd, (isClick ? click : silence).data(), chunk * 2) != chunk * 2)
                return;
            if (isClick)
                clickWanted = false;
        }
    }

    Child pacat;
    MonitorRecorder* heard = nullptr;
    std::thread writer;
    std::atomic<bool> stop{false}, clickWanted{false};
    std::atomic<double> clickWritten{-1};
};

// How long after the keeper's click was written its chunk reached the recorder
// (-1 if it never did): no frame reaches the recorder later than its own
// round trip, so this bounds the recorder's lateness.
inline double MarkerRoundTrip(MonitorRecorder& recorder, KeeperStream& keeper)
{
    long long before = recorder.Frames();
    double written = keeper.Click();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<short> samples = recorder.Samples();
    for (long long i = before; i < (long long) samples.size(); i++)
        if (std::abs(samples[i]) > 10000)
            return recorder.ArrivalOfFrame(i) - written;
    return -1;
}

// The magnitude of one bin of the layer's analysis (Hann window, 2|X|/sum w)
// over the 1024 frames of `samples` that end at `end`, full scale 1.
inline double BinMagnitude(const std::vector<short>& samples, long long end, int bin)
{
    double re = 0, im = 0, sum = 0;
    for (int i = 0; i < 1024; i++) {
        long long at = end - 1024 + i;
        double x = at >= 0 && at < (long long) samples.size() ? samples[at] / 32768.0 : 0.0;
        double w = 0.5 - 0.5 * std::cos(2 * M_PI * i / 1024);
        re += w * x * std::cos(2 * M_PI * bin * i / 1024);
        im -= w * x * std::sin(2 * M_PI * bin * i / 1024);
        sum += w;
    }
    return 2 * std::sqrt(re * re + im * im) / sum;
}

// The first frame, from `from` on, at which the bin's magnitude in `samples`
// reaches `level` (interpolated between frames 16 apart); -1 if it never does.
inline double FirstFrameAtLevel(const std::vector<short>& samples, long long from, int bin, double level)
{
    double previous = BinMagnitude(samples, from, bin);
    for (long long end = from + 16; end <= (long long) samples.size(); end += 16) {
        double m = BinMagnitude(samples, end, bin);
        if (m >= level && previous < level)
            return end - 16 + 16 * (level - previous) / (m - previous);
        previous = m;
    }
    return -1;
}

// One reading of a polled value: the time it was read and what it was.
struct Reading {
    double time;
    double value;
};

// When a polled value that rises linearly passed `level`: interpolated between
// the two readings around it, each taken when the value was computed. -1 if never.
inline double TimeAtLevel(const std::vector<Reading>& readings, double after, double level)
{
    for (size_t i = 1; i < readings.size(); i++) {
        if (readings[i].time < after)
            continue;
        const Reading& a = readings[i - 1];
        const Reading& b = readings[i];
        if (b.value >= level && a.value < level)
            return a.time + (b.time - a.time) * (level - a.value) / (b.value - a.value);
    }
    return -1;
}

// ---- the spectrum against what is heard -------------------------------------------

const double rampBin = 23;                // 990.53 Hz, the centre of bin 23
const double rampStart = 1.0, rampEvery = 1.0, rampRise = 0.4, rampHold = 0.2, rampTop = 0.5;
const int rampCount = 6;

// Silence, then six times a tone on bin 23 rising linearly from nothing to
// half scale in 0.4 s, held 0.2 s, then silence. While it rises, the bin's
// magnitude is a straight line in the frame heard, so the moment it passes a
// level can be found between two readings as finely as one wishes.
inline const std::string& RampMp3()
{
    static std::string path = [] {
        int frames = (int) ((rampStart + rampCount * rampEvery + 0.5) * 44100);
        std::vector<short> pcm(frames * 2);
        for (int i = 0; i < frames; i++) {
            double t = i / 44100.0, amplitude = 0;
            for (int r = 0; r < rampCount; r++) {
                double into = t - (rampStart + r * rampEvery);
                if (into >= 0 && into < rampRise)
                    amplitude = rampTop * into / rampRise;
                else if (into >= rampRise && into < rampRise + rampHold)
                    amplitude = rampTop;
            }
            pcm[i * 2] = pcm[i * 2 + 1] =
                (short) std::lround(32767 * amplitude * std::sin(2 * M_PI * 990.52734375 * t));
        }
        return soundtest::MakeMp3("ramps.mp3", pcm);
    }();
    return path;
}

struct HeardOffsets {
    std::vector<double> seconds;  // per ramp: spectrum time minus heard time (negative: the spectrum leads)
    int disturbed = 0;            // ramps left out: a gap of silence in them, or the poller stalled
    double markerBound = -1;      // the recorder is late by at most this (the marker's round trip)
    std::string error;            // empty when measured
};

// Plays the ramps into `sink` with the given buffer length, through the
// layer's own choice of output (sdlDriver null) or through SDL's driver of that
// name, and compares when the spectrum and the sink's monitor each pass half
// of every ramp. `latencyMsec` is PULSE_LATENCY_MSEC for the layer's stream
// only (the recorder and the keeper keep their 2 ms).
inline HeardOffsets MeasureHeardOffsets(int bufferMs, const std::string& sink, const char* sdlDriver = nullptr,
                                        const char* latencyMsec = nullptr)
{
    HeardOffsets result;
    const std::string& mp3 = RampMp3();
    MonitorRecorder recorder;
    if (mp3.empty() || !recorder.Start(sink)) {
        result.error = "no test file or no recorder";
        return result;
    }
    KeeperStream keeper;
    if (!keeper.Start(sink, recorder)) {
        result.error = "no pacat";
        return result;
    }
    while (recorder.Frames() < 44100 / 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    result.markerBound = MarkerRoundTrip(recorder, keeper);

    FSOUND_Close();
    if (sdlDriver)
        setenv("SDL_AUDIODRIVER", sdlDriver, 1);
    else
        unsetenv("SDL_AUDIODRIVER");
    setenv("PULSE_SINK", sink.c_str(), 1);
    FSOUND_SetOutput(FSOUND_OUTPUT_DSOUND);
    FSOUND_SetBufferSize(bufferMs);
    if (latencyMsec)
        setenv("PULSE_LATENCY_MSEC", latencyMsec, 1);
    bool opened = FSOUND_Init(44100, 32, 0);
    unsetenv("PULSE_LATENCY_MSEC");
    if (!opened) {
        result.error = std::string("FSOUND_Init: ") + SDL_GetError();
        return result;
    }
    FSOUND_STREAM* stream = FSOUND_Stream_Open(mp3.c_str(), FSOUND_NORMAL, 0, 0);
    FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, false);
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), true);
    Clock::time_point begin = Clock::now();
    std::vector<Reading> readings;
    std::vector<double> pollerLate;  // when a poll came more than 50 ms after the one before
    double last = -1, lastPoll = Seconds(Clock::now());
    while (Clock::now() - begin < std::chrono::duration<double>(rampStart + rampCount * rampEvery + 1.5)) {
        double before = Seconds(Clock::now());
        double value = FSOUND_DSP_GetSpectrum()[(int) rampBin];
        double now = Seconds(Clock::now());
        if (now - lastPoll > 0.05)
            pollerLate.push_back(now);  // this process was not scheduled for a while
        lastPoll = now;
        // A new value read while this thread was held up has no known time
        // (taken, it would make the spectrum look late): it is left out, and
        // the rise is read between the values around it.
        if (value != last && now - before <= 0.001)
            readings.push_back({before + (now - before) / 2, value});
        last = value;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FSOUND_Close();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    recorder.Stop();
    keeper.Stop();

    std::vector<short> heard = recorder.Samples();
    const double level = rampTop / 2;
    long long from = 0;
    for (int r = 0; r < rampCount; r++) {
        double frame = FirstFrameAtLevel(heard, from, (int) rampBin, level);
        if (frame < 0) {  // the server started late (a loaded machine): the last ones came after the end
            result.disturbed += rampCount - r;
            break;
        }
        from = (long long) frame + (long long) ((rampRise / 2 + rampHold + 0.1) * 44100);
        // A loaded machine makes the server play moments of silence where a
        // client was late; a rise with such a gap measures the gap, not the layer.
        if (HasGap(heard, (long long) frame - (long long) (0.19 * 44100), (long long) frame + (long long) (0.35 * 44100))) {
            result.disturbed++;
            continue;
        }
        double heardAt = recorder.TimeOfFrame(frame);
        double seenAt = TimeAtLevel(readings, heardAt - 0.45, level);
        if (seenAt < 0) {
            result.error = "ramp " + std::to_string(r) + " never showed in the spectrum";
            return result;
        }
        bool late = false;  // the crossing fell where the poller itself was stalled
        for (double t : pollerLate)
            late = late || (t >= seenAt && t - seenAt < 0.1);
        if (late) {
            result.disturbed++;
            continue;
        }
        result.seconds.push_back(seenAt - heardAt);
    }
    return result;
}

}  // namespace realaudio
