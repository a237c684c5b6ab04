// The data archive: files requested by bare name, from the working directory,
// then data/, then the ZIP archive data/data.dat, handed back whole in memory.
#pragma once

#include <unzip.h>

#include <cstddef>
#include <cstdio>

struct MemoryFile {
    char name[32];          // the requested name, cut to 31 characters
    unsigned char* data;    // the whole file; null when size is 0
    int size;
    int position;           // read position
};

class DataArchive {
public:
    DataArchive();
    ~DataArchive();
    int Open(const char* path);
    // A loose file or a member, whole, or nothing (data null, size 0): no
    // file larger than the biggest picture GL_MAX_TEXTURE_SIZE allows, no
    // member that fails to open, read or match its CRC, none encrypted, none
    // stored with two different sizes.
    MemoryFile LoadFile(const char* name);
    // The same with the largest texture side given rather than asked of OpenGL.
    MemoryFile LoadFile(const char* name, int maxTextureSize);

    unzFile archiveHandle;
    int isOpen;
};

extern DataArchive dataArchive;

// The most bytes one file may hold: a picture of maxTextureSize squared RGBA
// pixels with its TGA header and footer.
size_t LargestUsableFile(int maxTextureSize);

void ReadMemoryFile(MemoryFile& file, void* destination, int count, int& got);

// Opens a file for reading, binary, only when it is a regular file (not a
// folder, FIFO or device), and gives its size; null otherwise.
FILE* OpenRegularFile(const char* path, long long& size);
