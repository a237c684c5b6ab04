// The demo's music: rendered by our synthesiser from the score, mastered and
// encoded to MP3, with a report of what the demo's spectrum will see.
#include <chrono>
#include <cmath>
#include <cstdio>

#include "assetgen.h"
#include "music_master.h"
#include "music_score.h"
#include "scene_starts.h"

static double SecondsSince(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Picture minus music at each scene change, for every frame rate the table was
// stepped at: the music keeps the 60 fps starts, other rates change scenes on
// other frames.
static void PrintSyncReport(FILE* out)
{
    fprintf(out, "sync: picture minus music, ms   ");
    for (int scene = 1; scene <= 10; scene++)
        fprintf(out, " %5d>%-2d", scene - 1, scene);
    fprintf(out, "  worst\n");
    for (int r = 0; r < sceneStartsCount; r++) {
        const SceneStarts& at = sceneStartsAt[r];
        fprintf(out, "sync: at %3d fps                ", at.fps);
        double worst = 0;
        for (int scene = 1; scene <= 10; scene++) {
            double music = (double)MusicFrame(SceneMusicStart(scene)) / synthRate;
            double offset = 1000.0 * ((double)at.firstFrame[scene] / at.fps - music);
            worst = std::fmax(worst, std::fabs(offset));
            fprintf(out, " %+8.1f", offset);
        }
        fprintf(out, "  %5.1f\n", worst);
    }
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
    PrintSyncReport(stdout);
    if (!EncodeMp3(track, path)) {
        fprintf(stderr, "assetgen: cannot write %s\n", path.c_str());
        return false;
    }
    printf("music: gain %.2f dB; render %.1f s, master %.1f s, total with report and MP3 %.1f s\n",
           20.0 * std::log10(gain), rendered, mastered - rendered, SecondsSince(begin));
    return true;
}
