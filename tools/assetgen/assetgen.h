// The asset generator: every picture, the font atlas, the butterfly bitmap,
// the meshes and the music of the demo, made from code, deterministically.
#pragma once

#include <string>

// Each writer returns false (after a line on stderr) when it could not write.
bool WritePictures(const std::string& runtimeDir);           // data/data.dat
bool WriteFontAtlas(const std::string& path);                 // font.tga
bool WriteResourceSource(const std::string& path);            // butterfly, resource 105
bool WriteResourceBitmap(const std::string& path);            // the same as a .bmp file
bool WriteMeshSource(const std::string& path);                // ballMesh, blobMesh, knotMesh
bool WriteMusic(const std::string& path);                     // the MP3 track
bool WriteContactSheet(const std::string& path);              // every picture, for review
