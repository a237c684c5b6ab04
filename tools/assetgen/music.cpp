// The demo's music: rendered by our synthesiser from the score, mastered and
// encoded to MP3, with a report of what the demo's spectrum will see.
#include <chrono>
#include <cmath>
#include <cstdio>

#include "assetgen.h"
#include "music_master.h"
#include "music_score.h"

static double SecondsSince(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

bool WriteMusic(const std::string& path)
{
    auto begin = std::chrono::steady_clock::now();
    StereoTrack track;
    RenderSong(track);
    double rendered = SecondsSince(begin);
    float gain = MasterTrack(track, musicTargetLufs, musicCeiling);
    double mastered = SecondsSince(begin);
    PrintMusicReport(track, stdout);
    if (!EncodeMp3(track, path)) {
        fprintf(stderr, "assetgen: cannot write %s\n", path.c_str());
        return false;
    }
    printf("music: gain %.2f dB; render %.1f s, master %.1f s, total with report and MP3 %.1f s\n",
           20.0 * std::log10(gain), rendered, mastered - rendered, SecondsSince(begin));
    return true;
}
