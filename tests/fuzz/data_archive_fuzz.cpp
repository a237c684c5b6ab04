// A fuzzed data.dat opened through DataArchive, every member it lists loaded
// by name and decoded as a picture, as the set-up does with its texture list.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/data_archive.h"
#include "assets/texture_image.h"
#include "fuzz_limits.h"
#include "scratch_files.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The working directory holds nothing, so that no loose file answers for a
    // member (member names with a slash are not asked for at all).
    std::string empty = ScratchDir() + "/empty";
    mkdir(empty.c_str(), 0700);
    if (chdir(empty.c_str()) != 0)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path = WriteScratchFile("data.dat", data, size);
    if (!dataArchive.Open(path.c_str()))
        return 0;

    std::vector<std::string> names;
    unzFile archive = dataArchive.archiveHandle;
    for (int err = unzGoToFirstFile(archive); err == UNZ_OK && names.size() < 64;
         err = unzGoToNextFile(archive)) {
        unz_file_info info;
        char name[256] = {};  // a name that fills the buffer is not terminated
        if (unzGetCurrentFileInfo(archive, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) !=
            UNZ_OK)
            break;
        if (!strchr(name, '/'))
            names.push_back(name);
    }
    for (const std::string& name : names) {
        MemoryFile file = dataArchive.LoadFile(name.c_str());
        if ((file.size == 0) != (file.data == nullptr) || file.position != 0)
            abort();
        TextureImage image;
        image.DecodeTga(file, fuzzMaxTextureSize);
        free(file.data);
    }
    return 0;
}
