// Placeholder until the archive is built.
#include "assets/data_archive.h"

DataArchive dataArchive;

DataArchive::DataArchive() : archiveHandle(nullptr), isOpen(0) {}
int DataArchive::Open(const char*) { return 0; }
MemoryFile DataArchive::LoadFile(const char*) { return MemoryFile{}; }
void ReadMemoryFile(MemoryFile&, void*, int, int& got) { got = 0; }
