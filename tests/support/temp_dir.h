// A fresh temporary directory that a test can make its working directory; the
// previous working directory is restored and the directory removed afterwards.
#pragma once

#include <string>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    void Enter();  // chdir into it until destruction
    void WriteFile(const std::string& name, const std::string& bytes) const;

private:
    std::string path_;
    std::string previous_;
};

// Runs a shell command; returns its exit status.
int RunCommand(const std::string& command);

// Runs a shell command; returns all it wrote on standard output (bytes as they
// are). `status`, when given, receives its exit status (-1 if it did not run).
std::string CommandOutput(const std::string& command, int* status = nullptr);
