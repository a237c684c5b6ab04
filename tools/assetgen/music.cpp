// Placeholder until the track is composed: no music file.
#include <cstdio>

#include "assetgen.h"

bool WriteMusic(const std::string& path)
{
    remove(path.c_str());
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    fclose(f);
    return true;
}
