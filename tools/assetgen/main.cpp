// assetgen --out DIR --source-dir DIR [--sheet FILE] [--skip-music]
//
// Writes the runnable tree's data (DIR/data/data.dat, DIR/data/<music>.mp3,
// DIR/font.tga) and the generated sources the program is compiled with
// (resource_data.cpp, mesh_tables.cpp, and butterfly.bmp for the Windows
// resource compiler). Same input, same bytes, every run.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "assetgen.h"

static void MakeDirectory(const std::string& path)
{
    mkdir(path.c_str(), 0755);
}

int main(int argc, char** argv)
{
    std::string outDir, sourceDir, sheet;
    bool music = true;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--out") && i + 1 < argc)
            outDir = argv[++i];
        else if (!strcmp(argv[i], "--source-dir") && i + 1 < argc)
            sourceDir = argv[++i];
        else if (!strcmp(argv[i], "--sheet") && i + 1 < argc)
            sheet = argv[++i];
        else if (!strcmp(argv[i], "--skip-music"))
            music = false;
        else {
            fprintf(stderr,
                    "usage: assetgen --out DIR --source-dir DIR [--sheet FILE] [--skip-music]\n");
            return 2;
        }
    }
    if (outDir.empty() || sourceDir.empty()) {
        fprintf(stderr, "assetgen: --out and --source-dir are required\n");
        return 2;
    }
    MakeDirectory(outDir);
    MakeDirectory(outDir + "/data");
    MakeDirectory(sourceDir);

    bool ok = WritePictures(outDir) && WriteFontAtlas(outDir + "/font.tga") &&
              WriteResourceSource(sourceDir + "/resource_data.cpp") &&
              WriteResourceBitmap(sourceDir + "/butterfly.bmp") &&
              WriteMeshSource(sourceDir + "/mesh_tables.cpp");
    if (ok && !sheet.empty())
        ok = WriteContactSheet(sheet);
    if (ok && music)
        ok = WriteMusic(outDir + "/data/dorvin_ombrel_clipped.mp3");
    return ok ? 0 : 1;
}
