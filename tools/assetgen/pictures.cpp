// Placeholder until the pictures are drawn: an archive-less data folder.
#include <cstdio>

#include "assetgen.h"

bool WritePictures(const std::string& runtimeDir)
{
    FILE* f = fopen((runtimeDir + "/data/data.dat").c_str(), "wb");
    if (!f)
        return false;
    fclose(f);
    return true;
}

bool WriteContactSheet(const std::string&)
{
    return true;
}
