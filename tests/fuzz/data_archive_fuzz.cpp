// A fuzzed data.dat opened through DataArchive, every member it lists loaded
// by name (names with '/' too) and decoded as a picture, as the set-up does
// with its texture list. Where the program looks for loose files first, a
// member's name is now and then taken by the input itself as a file, by a
// folder or by a FIFO. Each member is judged here from the archive's bytes
// alone (below): an intact one must load, byte for byte; a damaged one
// must not. Whatever LoadFile hands out from the archive also has the size of
// the member's entry and the CRC-32 of its data, computed here.
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/data_archive.h"
#include "assets/texture_image.h"
#include "fuzz_limits.h"
#include "scratch_files.h"
#include "support/fifo_watch.h"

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

// ---- the archive as its bytes say ---------------------------------------------
//
// A reading of the archive of its own, by the ZIP layout and not through
// minizip: the end record, the central directory, the member's local header
// and its data, stored or raw deflate through zlib's inflate, and the CRC-32
// computed here. It decides for each name what LoadFile must do.
//
// Where the format leaves a choice, what the demo does, and so the judgement:
// - The directory is walked as minizip's lookup walks it: from the first
//   entry, as many as the end record counts (a count of 0 or 0xFFFF bounds
//   nothing), up to the first entry that does not read. A name is the first
//   entry of that name, ASCII case ignored (names cut at 256 bytes or at a NUL
//   byte); a later entry of the same name is never reached.
// - An archive may follow other bytes (a self-extractor's stub): offsets count
//   from where the directory's end says the archive begins. A ZIP64 end record
//   is read as the ordinary one is.
// - Without a data descriptor the local header repeats the entry's CRC and
//   sizes (a size may read 0xFFFFFFFF, the ZIP64 mark) and must agree. With
//   one (flag bit 3 in the local header) those fields may be zero: the central
//   directory's count, as in every reader.
// - Encrypted (flag bit 0): the demo has no password, so it is not there.
// - Stored: both sizes are the same; data that says otherwise is damaged.
// - Deflated: the stream must give exactly the member's size and end there,
//   inside the compressed size and the file. A stream whose first bytes, as
//   many as the size, inflate and match the CRC but that then goes on, breaks
//   or runs past the end of the file holds the member as promised; minizip
//   reads no further than the size and cannot tell the difference, so either
//   answer is right (what is handed out is still checked).
// - A member whose sizes or offset come from a ZIP64 extra field is not judged
//   (the demo's members are far below 4 GiB, and minizip reads that field in
//   its own way, not quite the format's); nor is any entry after it.
// - minizip reads the fields of a record that runs past the end of the file
//   as if the file went on (zeros, or its last byte again), without an error.
//   A directory entry or end record cut short so is not judged, nor anything
//   after it; extra fields past the end are no ZIP64 field. Names and data
//   are read whole or not at all.
// - The demo's own limits: nothing empty, nothing above the size cap, no
//   compressed size beyond the bytes before the member's directory entry, no
//   size beyond 1032 times the compressed size (deflate's limit).

enum Verdict { mustNotLoad, mustLoad, eitherWay };

struct ZipEntry {
    std::string name;    // as a lookup compares it
    uint64_t position;   // of the entry, from the archive's start
    unsigned flag, method;
    uint32_t crc;
    uint64_t compressedSize, size, localOffset;
    unsigned nameLength;
    bool unjudged;       // cut short by the end of the file, or ZIP64 sizes
};

struct ZipReading {
    bool open;
    bool judged;         // its end record lies whole in the file
    uint64_t start;      // of the archive in the file
    std::vector<ZipEntry> entries;
};

struct Bytes {
    const uint8_t* data;
    size_t size;

    bool Has(uint64_t at, uint64_t count) const { return at <= size && count <= size - at; }
    uint64_t Le(uint64_t at, int count) const  // little-endian; the caller checked Has
    {
        uint64_t value = 0;
        for (int i = count - 1; i >= 0; i--)
            value = value << 8 | data[at + i];
        return value;
    }
};

// The last place of a signature in the last 64 KiB as minizip looks (a find at
// offset 0 counts as none); 0 when there is none.
uint64_t FindLastSignature(const Bytes& file, uint32_t signature)
{
    if (file.size < 4)
        return 0;
    size_t lowest = file.size > 0xFFFF ? file.size - 0xFFFF : 1;
    for (size_t at = file.size - 4; at >= lowest && at > 0; at--)
        if (file.Le(at, 4) == signature)
            return at;
    return 0;
}

// The ZIP64 end record, when its locator is there and points at one; 0 otherwise.
uint64_t FindZip64End(const Bytes& file)
{
    uint64_t locator = FindLastSignature(file, 0x07064b50);
    if (locator == 0 || !file.Has(locator, 20) || file.Le(locator + 4, 4) != 0 ||
        file.Le(locator + 16, 4) != 1)
        return 0;  // a locator cut short is read on by minizip: not judged (below)
    uint64_t end = file.Le(locator + 8, 8);
    if (!file.Has(end, 4) || file.Le(end, 4) != 0x06064b50)
        return 0;
    return end;
}

// One directory entry at `at`; false when it does not read.
bool ReadEntry(const Bytes& file, uint64_t at, ZipEntry& entry)
{
    if (!file.Has(at, 4) || file.Le(at, 4) != 0x02014b50)
        return false;
    entry.unjudged = !file.Has(at, 46);
    if (entry.unjudged)
        return true;
    entry.flag = (unsigned)file.Le(at + 8, 2);
    entry.method = (unsigned)file.Le(at + 10, 2);
    entry.crc = (uint32_t)file.Le(at + 16, 4);
    entry.compressedSize = file.Le(at + 20, 4);
    entry.size = file.Le(at + 24, 4);
    entry.nameLength = (unsigned)file.Le(at + 28, 2);
    unsigned extraLength = (unsigned)file.Le(at + 30, 2);
    entry.localOffset = file.Le(at + 42, 4);
    unsigned nameRead = entry.nameLength < 256 ? entry.nameLength : 256;
    if (!file.Has(at + 46, nameRead))
        return false;
    entry.name.assign((const char*)file.data + at + 46, nameRead);
    entry.name = entry.name.c_str();  // up to a NUL byte
    // Extra fields: the ZIP64 one (id 1) matters where a field reads 0xFFFFFFFF;
    // minizip reads on at its start, past the others, so the walk does too.
    uint64_t field = at + 46 + entry.nameLength;
    for (unsigned walked = 0; walked < extraLength && file.Has(field, 4);) {
        unsigned id = (unsigned)file.Le(field, 2);
        unsigned length = (unsigned)file.Le(field + 2, 2);
        field += 4;
        if (id == 1)
            entry.unjudged |= entry.compressedSize == 0xFFFFFFFF || entry.size == 0xFFFFFFFF ||
                           entry.localOffset == 0xFFFFFFFF;
        else
            field += length;
        walked += 4 + length;
    }
    return true;
}

ZipReading ReadZip(const Bytes& file)
{
    ZipReading zip = {false, true, 0, {}};
    // A locator or end record that runs past the end of the file.
    uint64_t locator = FindLastSignature(file, 0x07064b50);
    uint64_t last = FindLastSignature(file, 0x06054b50);
    if ((locator && !file.Has(locator, 20)) || (last && !file.Has(last, 22))) {
        zip.judged = false;
        return zip;
    }
    uint64_t end = FindZip64End(file);
    uint64_t count, directorySize, directoryOffset;
    if (end != 0) {
        if (!file.Has(end, 56)) {
            zip.judged = false;
            return zip;
        }
        if (file.Le(end + 16, 4) != 0 || file.Le(end + 20, 4) != 0 ||
            file.Le(end + 24, 8) != file.Le(end + 32, 8))
            return zip;
        count = file.Le(end + 24, 8);
        directorySize = file.Le(end + 40, 8);
        directoryOffset = file.Le(end + 48, 8);
    } else {
        end = last;
        if (end == 0 || file.Le(end + 4, 2) != 0 || file.Le(end + 6, 2) != 0 ||
            file.Le(end + 8, 2) != file.Le(end + 10, 2))
            return zip;
        count = file.Le(end + 8, 2);
        directorySize = file.Le(end + 12, 4);
        directoryOffset = file.Le(end + 16, 4);
    }
    if (end < directoryOffset + directorySize)  // in 64 bits, wrapping, as minizip adds
        return zip;
    zip.open = true;
    zip.start = end - (directoryOffset + directorySize);
    uint64_t position = directoryOffset;
    ZipEntry entry;
    while (ReadEntry(file, zip.start + position, entry)) {
        entry.position = position;
        zip.entries.push_back(entry);
        if (entry.unjudged || (count != 0 && count != 0xFFFF && zip.entries.size() == count))
            break;
        position += 46 + entry.nameLength + file.Le(zip.start + position + 30, 2) +
                    file.Le(zip.start + position + 32, 2);
    }
    return zip;
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        char x = a[i] >= 'a' && a[i] <= 'z' ? a[i] - 32 : a[i];
        char y = b[i] >= 'a' && b[i] <= 'z' ? b[i] - 32 : b[i];
        if (x != y)
            return false;
    }
    return true;
}

// Inflates the raw deflate stream in `compressed` into `size` bytes. Returns
// mustLoad when it gives exactly them and ends, mustNotLoad when it gives
// fewer or fails before them, eitherWay when it gives them and then goes on
// or fails. `out` receives what it gave.
Verdict Inflate(const uint8_t* compressed, size_t compressedSize, size_t size, std::vector<uint8_t>& out)
{
    out.assign(size, 0);
    z_stream stream;
    memset(&stream, 0, sizeof stream);
    if (inflateInit2(&stream, -15) != Z_OK)
        abort();
    stream.next_in = (Bytef*)compressed;
    stream.avail_in = (uInt)compressedSize;
    stream.next_out = out.data();
    stream.avail_out = (uInt)size;
    int result = inflate(&stream, Z_NO_FLUSH);
    size_t given = stream.total_out;
    inflateEnd(&stream);
    if (given < size)
        return mustNotLoad;
    return result == Z_STREAM_END ? mustLoad : eitherWay;
}

// What LoadFile must do with the entry, and the member's bytes when it must load.
Verdict JudgeMember(const Bytes& file, const ZipReading& zip, const ZipEntry& entry,
                    std::vector<uint8_t>& member)
{
    if (entry.unjudged)
        return eitherWay;
    if (entry.flag & 1)
        return mustNotLoad;  // encrypted
    if (entry.method != 0 && entry.method != 8)
        return mustNotLoad;
    const uint64_t largest = LargestUsableFile(fuzzMaxTextureSize);
    if (entry.size == 0 || entry.size > largest || entry.compressedSize > entry.position ||
        entry.size > entry.compressedSize * 1032)
        return mustNotLoad;

    uint64_t local = zip.start + entry.localOffset;
    if (!file.Has(local, 30) || file.Le(local, 4) != 0x04034b50 || file.Le(local + 8, 2) != entry.method ||
        file.Le(local + 26, 2) != entry.nameLength)
        return mustNotLoad;
    bool descriptor = file.Le(local + 6, 2) & 8;
    uint64_t localCompressed = file.Le(local + 18, 4);
    uint64_t localSize = file.Le(local + 22, 4);
    if (!descriptor && (file.Le(local + 14, 4) != entry.crc ||
                        (localCompressed != 0xFFFFFFFF && localCompressed != entry.compressedSize) ||
                        (localSize != 0xFFFFFFFF && localSize != entry.size)))
        return mustNotLoad;
    uint64_t data = local + 30 + entry.nameLength + file.Le(local + 28, 2);

    Verdict verdict;
    if (entry.method == 0) {
        if (entry.compressedSize != entry.size || !file.Has(data, entry.size))
            return mustNotLoad;
        member.assign(file.data + data, file.data + data + entry.size);
        verdict = mustLoad;
    } else {
        // Past the end of the file there is nothing to inflate.
        uint64_t there = data >= file.size ? 0 : file.size - data;
        bool cut = entry.compressedSize > there;
        verdict = Inflate(file.data + (there ? data : 0), cut ? there : entry.compressedSize,
                          entry.size, member);
        if (verdict == mustLoad && cut)
            verdict = eitherWay;
    }
    if (verdict != mustNotLoad && Crc32(member.data(), member.size()) != entry.crc)
        return mustNotLoad;
    return verdict;
}

// What LoadFile must do with `name` when no loose file answers for it.
Verdict JudgeName(const Bytes& file, const ZipReading& zip, const std::string& name,
                  std::vector<uint8_t>& member)
{
    if (!zip.judged)
        return eitherWay;
    if (!zip.open || name.size() >= 256)
        return mustNotLoad;
    for (const ZipEntry& entry : zip.entries) {
        if (entry.unjudged)
            return eitherWay;
        if (SameNameIgnoringCase(entry.name, name))
            return JudgeMember(file, zip, entry, member);
    }
    return mustNotLoad;
}

// ---- the target ---------------------------------------------------------------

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
    const Bytes bytes = {data, size};
    const ZipReading zip = ReadZip(bytes);
    bool open = dataArchive.Open(path.c_str());

    // Every name either reading finds: minizip's walk, and this one's.
    std::vector<std::string> names;
    unzFile archive = dataArchive.archiveHandle;
    for (int err = open ? unzGoToFirstFile(archive) : UNZ_END_OF_LIST_OF_FILE;
         err == UNZ_OK && names.size() < 64; err = unzGoToNextFile(archive)) {
        unz_file_info info;
        char name[256] = {};  // a name that fills the buffer is not terminated
        if (unzGetCurrentFileInfo(archive, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) !=
            UNZ_OK)
            break;
        names.push_back(name);
    }
    for (const ZipEntry& entry : zip.entries)
        if (names.size() < 64 && std::find(names.begin(), names.end(), entry.name) == names.end())
            names.push_back(entry.name);

    const size_t largest = LargestUsableFile(fuzzMaxTextureSize);
    for (size_t i = 0; i < names.size(); i++) {
        const std::string& name = names[i];
        std::vector<uint8_t> member;
        Verdict verdict = JudgeName(bytes, zip, name, member);
        if (!open) {
            if (verdict == mustLoad)
                Fail("intact, but the archive did not open", name);
            continue;
        }
        // The input's length picks what stands in the way, so that the fuzzer
        // steers it; most members get nothing.
        int pick = (int)((size + i) % (2 * looseKinds));
        Loose loose = pick < looseKinds ? (Loose)pick : looseNone;
        if (!PlaceLoose(loose, name, data, size))
            loose = looseNone;

        MemoryFile file;
        if (loose == looseFifo) {
            FifoWatch watch(LoosePath(loose, name));
            file = dataArchive.LoadFile(name.c_str(), fuzzMaxTextureSize);
            if (watch.Stop())
                Fail("a FIFO in the way was opened", name);
        } else {
            file = dataArchive.LoadFile(name.c_str(), fuzzMaxTextureSize);
        }
        if ((file.size == 0) != (file.data == nullptr) || file.position != 0)
            Fail("size and data disagree", name);
        if ((size_t)file.size > largest)
            Fail("larger than any picture the driver takes", name);
        if (loose == looseFile || loose == looseDataFile) {
            bool whole = (size_t)file.size == size && (size == 0 || memcmp(file.data, data, size) == 0);
            if (size <= largest && !whole)
                Fail("the loose file was not handed out whole", name);
        } else {
            if (verdict == mustLoad && !file.data)
                Fail("intact, but not handed out", name);
            if (verdict == mustNotLoad && file.data)
                Fail("damaged or refused, but handed out", name);
            if (verdict == mustLoad &&
                ((size_t)file.size != member.size() || memcmp(file.data, member.data(), member.size()) != 0))
                Fail("handed out other bytes than the member holds", name);
        }
        if (loose != looseFile && loose != looseDataFile && file.data) {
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
