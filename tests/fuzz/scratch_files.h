// Inputs handed to code that reads files by path: each is written into one
// private directory (in memory where /dev/shm exists), removed at exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The directory, made on first use; the process may chdir into it.
const std::string& ScratchDir();
// Writes the bytes to `name` in the directory and returns the file's path.
std::string WriteScratchFile(const char* name, const uint8_t* data, size_t size);
