// The data archive: files requested by bare name, from the working directory,
// then data/, then the ZIP archive data/data.dat, handed back whole in memory.
#pragma once

#include <unzip.h>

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
    MemoryFile LoadFile(const char* name);

    unzFile archiveHandle;
    int isOpen;
};

extern DataArchive dataArchive;

void ReadMemoryFile(MemoryFile& file, void* destination, int count, int& got);
