/*
 * Makes one private scratch directory on the first ScratchDir call, under /dev/shm when it exists
 * and /tmp otherwise, and writes named inputs into it. Each path written is kept so the atexit
 * hook can unlink them before removing the directory.
 */
#include "scratch_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>

namespace {

std::set<std::string> written;

void RemoveScratchDir()
{
    for (const std::string& path : written)
        unlink(path.c_str());
    rmdir(ScratchDir().c_str());
}

}  // namespace

const std::string& ScratchDir()
{
    static std::string dir;
    if (dir.empty()) {
        struct stat info;
        std::string base = stat("/dev/shm", &info) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = base + "/ostraven-fuzz-XXXXXX";
        if (!mkdtemp(&pattern[0])) {
            perror("fuzz: scratch directory");
            abort();
        }
        dir = pattern;
        atexit(RemoveScratchDir);
    }
    return dir;
}

std::string WriteScratchFile(const char* name, const uint8_t* data, size_t size)
{
    std::string path = ScratchDir() + "/" + name;
    FILE* file = fopen(path.c_str(), "wb");
    if (!file || fwrite(data, 1, size, file) != size || fclose(file) != 0) {
        perror("fuzz: scratch file");
        abort();
    }
    // A set, so a name written again on every input, such as font.tga, is recorded and unlinked
    // only once at exit.
    written.insert(path);
    return path;
}
