// A fuzzed data.dat opened through DataArchive, every member it lists loaded
// by name (names with '/' too) and decoded as a picture, as the set-up does
// with its texture list. Where the program looks for loose files first, a
// member's name is now and then taken by the input itself as a file, by a
// folder or by a FIFO. What LoadFile hands out is checked against the
// archive's own record of the member: its size and the CRC-32 of the data,
// computed here.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/data_archive.h"
#include "assets/texture_image.h"
#include "fuzz_limits.h"
#include "scratch_files.h"

namespace {

// Bitwise CRC-32 (the ZIP polynomial), apart from zlib's.
unsigned long Crc32(const unsigned char* data, size_t size)
{
    unsigned long crc = 0xFFFFFFFF;
    for (size_t i = 0; i < size; i++) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; bit++)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return crc ^ 0xFFFFFFFF;
}

void Fail(const char* what, const std::string& name)
{
    fprintf(stderr, "member '%s': %s\n", name.c_str(), what);
    abort();
}

// What stands where the program looks first for a member's name.
enum Loose { looseNone, looseFile, looseDataFile, looseFolder, looseFifo, looseKinds };

std::string LoosePath(Loose kind, const std::string& name)
{
    return kind == looseDataFile ? "data/" + name : name;
}

// Returns whether the thing is there. Only names of one path component are
// placed, so that nothing is made outside the program's folder ("../x", "/x").
bool PlaceLoose(Loose kind, const std::string& name, const uint8_t* data, size_t size)
{
    if (kind == looseNone || name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return false;
    std::string path = LoosePath(kind, name);
    if (kind == looseFolder)
        return mkdir(path.c_str(), 0700) == 0;
    if (kind == looseFifo)
        return mkfifo(path.c_str(), 0600) == 0;
    FILE* file = fopen(path.c_str(), "wbx");
    if (!file)
        return false;
    bool written = fwrite(data, 1, size, file) == size;
    return fclose(file) == 0 && written;
}

void RemoveLoose(Loose kind, const std::string& name)
{
    std::string path = LoosePath(kind, name);
    if (kind == looseFolder)
        rmdir(path.c_str());
    else
        unlink(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The program's folder: data.dat lies elsewhere, so that only what an
    // input puts here answers for a member.
    std::string folder = ScratchDir() + "/program";
    mkdir(folder.c_str(), 0700);
    if (chdir(folder.c_str()) != 0 || mkdir("data", 0700) != 0)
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
        names.push_back(name);
    }
    const size_t largest = LargestUsableFile(fuzzMaxTextureSize);
    for (size_t i = 0; i < names.size(); i++) {
        const std::string& name = names[i];
        // The input's length picks what stands in the way, so that the fuzzer
        // steers it; most members get nothing.
        int pick = (int)((size + i) % (2 * looseKinds));
        Loose loose = pick < looseKinds ? (Loose)pick : looseNone;
        if (!PlaceLoose(loose, name, data, size))
            loose = looseNone;

        MemoryFile file = dataArchive.LoadFile(name.c_str(), fuzzMaxTextureSize);
        if ((file.size == 0) != (file.data == nullptr) || file.position != 0)
            Fail("size and data disagree", name);
        if ((size_t)file.size > largest)
            Fail("larger than any picture the driver takes", name);
        if (loose == looseFile || loose == looseDataFile) {
            bool whole = (size_t)file.size == size && (size == 0 || memcmp(file.data, data, size) == 0);
            if (size <= largest && !whole)
                Fail("the loose file was not handed out whole", name);
        } else if (file.data) {
            // From the archive: the member LoadFile found is the current one.
            unz_file_info info;
            if (unzGetCurrentFileInfo(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
                Fail("handed out, but the archive has no current member", name);
            if (info.compression_method != 0 && info.compression_method != 8)
                Fail("handed out in a method that is not decoded", name);
            if ((unsigned long)file.size != info.uncompressed_size)
                Fail("size differs from the member's", name);
            if (Crc32(file.data, file.size) != info.crc)
                Fail("CRC-32 differs from the member's", name);
        }
        if (loose != looseNone)
            RemoveLoose(loose, name);

        TextureImage image;
        image.DecodeTga(file, fuzzMaxTextureSize);
        free(file.data);
    }
    return 0;
}
