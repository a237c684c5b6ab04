#include "assets/data_archive.h"

#include <GL/gl.h>
#include <sys/stat.h>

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

// The most one file may hold and still be of use: the largest picture the
// driver takes, as 32-bit pixels, and 1 KiB for the TGA header, its ID field
// and the footer other tools write after the pixels. Anything larger is
// refused before a byte of it is allocated.
size_t LargestUsableFile(int maxTextureSize)
{
    if (maxTextureSize <= 0)
        return 0;
    return (size_t)maxTextureSize * maxTextureSize * 4 + 1024;
}

// A loose file counts only when it is a regular file: a folder with a
// picture's name is passed over, and a FIFO is never opened (the open itself
// would wait for a writer). Its size comes from the file system: ftell would
// be a guess for anything that is not a plain file.
FILE* OpenRegularFile(const char* path, long long& size)
{
    struct stat info;
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode))
        return nullptr;
    size = info.st_size;
    return fopen(path, "rb");
}

// A loose file beats the archive member: first the bare name, then under data/.
static FILE* OpenLooseFile(const char* name, long long& size)
{
    FILE* file = OpenRegularFile(name, size);
    if (file)
        return file;
    char path[300];
    snprintf(path, sizeof path, "data/%s", name);
    return OpenRegularFile(path, size);
}

// The whole file or nothing: a file above the limit, or one that reads short
// of its size, hands out nothing.
static void ReadLooseFile(FILE* file, long long size, size_t largest, MemoryFile& result)
{
    if (size > 0 && (unsigned long long)size <= largest && size <= 0x7FFFFFFF) {
        result.data = (unsigned char*)malloc((size_t)size);
        if (result.data && fread(result.data, 1, (size_t)size, file) == (size_t)size) {
            result.size = (int)size;
        } else {
            free(result.data);
            result.data = nullptr;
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

// Reads the current member whole into `data` (size bytes). minizip reports a
// local header it cannot find or read at the open, damaged deflate data at the
// read, and a CRC that does not match only at the close, and only once every
// byte was read: each of them fails the member.
static bool ReadCurrentMember(unzFile archive, unsigned char* data, unsigned size)
{
    if (unzOpenCurrentFile(archive) != UNZ_OK)
        return false;
    int got = unzReadCurrentFile(archive, data, size);
    int closed = unzCloseCurrentFile(archive);
    return got >= 0 && (unsigned)got == size && closed == UNZ_OK;
}

MemoryFile DataArchive::LoadFile(const char* name)
{
    GLint maxTextureSize = 0;  // stays 0 without a GL context: nothing could use the file
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    return LoadFile(name, maxTextureSize);
}

MemoryFile DataArchive::LoadFile(const char* name, int maxTextureSize)
{
    MemoryFile result;
    // Names longer than the field are cut rather than overrunning it.
    snprintf(result.name, sizeof result.name, "%s", name);
    result.data = nullptr;
    result.size = 0;
    result.position = 0;
    size_t largest = LargestUsableFile(maxTextureSize);

    long long looseSize = 0;
    FILE* loose = OpenLooseFile(name, looseSize);
    if (loose) {
        ReadLooseFile(loose, looseSize, largest, result);
        return result;
    }
    if (!isOpen)
        return result;

    // A lookup that ran into a directory entry minizip cannot read leaves it
    // with no current entry, and it then refuses every later lookup at once,
    // the good members before that entry too. Each lookup starts afresh.
    unzGoToFirstFile(archiveHandle);
    if (unzLocateFile(archiveHandle, name, 2) != UNZ_OK) {  // 2: ignore case
        printf("\nFile %s not found!\n", name);
        return result;
    }
    unz_file_info info;
    // Fails when the archive changed under the open handle (cut short, say).
    if (unzGetCurrentFileInfo(archiveHandle, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return result;
    if (info.uncompressed_size == 0 || info.uncompressed_size > 0x7FFFFFFF ||
        info.uncompressed_size > largest || !MemberSizeIsPossible(archiveHandle, info))
        return result;
    // Only stored and deflated data is decoded. minizip would hand out any
    // other method's bytes raw (bzip2 among them), unchecked, as the file.
    if (info.compression_method != 0 && info.compression_method != Z_DEFLATED)
        return result;
    // Stored data is as long as the file: an entry whose two sizes differ is
    // damaged, though minizip would read the smaller and hand that out.
    if (info.compression_method == 0 && info.compressed_size != info.uncompressed_size)
        return result;
    // An encrypted member needs a password, which the demo has none of;
    // without one minizip reads the bytes as they stand.
    if (info.flag & 1)
        return result;

    // A member that fails anywhere is not there, as a missing name is: its
    // picture stays texture 0 rather than showing what half-arrived.
    unsigned char* data = (unsigned char*)malloc(info.uncompressed_size);
    if (!data)
        return result;
    if (!ReadCurrentMember(archiveHandle, data, info.uncompressed_size)) {
        free(data);
        return result;
    }
    result.data = data;
    result.size = (int)info.uncompressed_size;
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
