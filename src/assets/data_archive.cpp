#include "assets/data_archive.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

DataArchive dataArchive;

DataArchive::DataArchive() : archiveHandle(nullptr), isOpen(0) {}

DataArchive::~DataArchive()
{
    if (archiveHandle)
        unzClose(archiveHandle);
}

int DataArchive::Open(const char* path)
{
    // Every set-up run opens the archive anew; the earlier handle is closed
    // rather than forgotten, so that toggling the display mode does not leak.
    if (archiveHandle)
        unzClose(archiveHandle);
    archiveHandle = nullptr;
    archiveHandle = unzOpen(path);
    if (archiveHandle) {
        isOpen = 1;
        return 1;
    }
    return 0;  // isOpen keeps its value
}

// A loose file beats the archive member: first the bare name, then under data/.
static FILE* OpenLooseFile(const char* name)
{
    FILE* file = fopen(name, "rb");
    if (file)
        return file;
    char path[300];
    snprintf(path, sizeof path, "data/%s", name);
    return fopen(path, "rb");
}

static void ReadLooseFile(FILE* file, MemoryFile& result)
{
    fseek(file, 0, SEEK_END);
    long size = ftell(file);
    rewind(file);
    if (size > 0) {
        result.data = (unsigned char*)malloc(size);
        if (result.data) {
            result.size = (int)fread(result.data, 1, size, file);
            if (result.size == 0) {
                free(result.data);
                result.data = nullptr;
            }
        }
    }
    fclose(file);
}

// An entry's sizes are only numbers in a header: believe no more than its
// compressed bytes could give. They lie before the central directory, and
// neither stored nor deflated data (all that minizip reads) grows more than
// 1032-fold, deflate's limit.
static bool MemberSizeIsPossible(unzFile archive, const unz_file_info& info)
{
    const unsigned long deflateMaxRatio = 1032;
    return info.compressed_size <= unzGetOffset(archive) &&
           info.uncompressed_size <= info.compressed_size * deflateMaxRatio;
}

MemoryFile DataArchive::LoadFile(const char* name)
{
    MemoryFile result;
    // Names longer than the field are cut rather than overrunning it.
    snprintf(result.name, sizeof result.name, "%s", name);
    result.data = nullptr;
    result.size = 0;
    result.position = 0;

    FILE* loose = OpenLooseFile(name);
    if (loose) {
        ReadLooseFile(loose, result);
        return result;
    }
    if (!isOpen)
        return result;

    if (unzLocateFile(archiveHandle, name, 2) != UNZ_OK) {  // 2: ignore case
        printf("\nFile %s not found!\n", name);
        return result;
    }
    unz_file_info info;
    // Fails when the archive changed under the open handle (cut short, say).
    if (unzGetCurrentFileInfo(archiveHandle, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return result;
    if (info.uncompressed_size == 0 || info.uncompressed_size > 0x7FFFFFFF ||
        !MemberSizeIsPossible(archiveHandle, info))
        return result;

    // Zero-filled, so a member that decompresses short never leaves
    // uninitialised bytes behind.
    result.data = (unsigned char*)calloc(info.uncompressed_size, 1);
    if (!result.data)
        return result;
    result.size = (int)info.uncompressed_size;
    unzOpenCurrentFile(archiveHandle);
    unzReadCurrentFile(archiveHandle, result.data, info.uncompressed_size);
    unzCloseCurrentFile(archiveHandle);
    return result;
}

void ReadMemoryFile(MemoryFile& file, void* destination, int count, int& got)
{
    int remaining = file.size - file.position;
    if (count < remaining) {
        memcpy(destination, file.data + file.position, count);
        got = count;
        file.position += count;
    } else if (file.position >= file.size) {
        got = 0;
    } else {
        memcpy(destination, file.data + file.position, remaining);
        got = remaining;
        file.position = file.size;
    }
}
