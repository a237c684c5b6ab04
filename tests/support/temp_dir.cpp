/*
 * TempDir creates a unique directory under /tmp and can make it the working directory; on
 * destruction it returns to the saved directory and removes the tree with a shell command. The two
 * command helpers decode the shell's wait status into an exit code.
 */
#include "support/temp_dir.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <sys/wait.h>

TempDir::TempDir()
{
    char pattern[] = "/tmp/ostraven-test-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // previous_ stays empty when Enter was never called or getcwd failed, and then no chdir back
    // is tried.
    if (!previous_.empty() && chdir(previous_.c_str()) != 0)
        perror("chdir");
    RunCommand("rm -rf '" + path_ + "'");
}

void TempDir::Enter()
{
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd))
        previous_ = cwd;
    if (chdir(path_.c_str()) != 0)
        throw std::runtime_error("chdir failed");
}

void TempDir::WriteFile(const std::string& name, const std::string& bytes) const
{
    FILE* f = fopen((path_ + "/" + name).c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot write " + name);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

int RunCommand(const std::string& command)
{
    int status = system(command.c_str());
    // A command ended by a signal yields -1 instead of an exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string CommandOutput(const std::string& command, int* status)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (status)
            *status = -1;
        return out;
    }
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    int result = pclose(pipe);
    if (status)
        *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return out;
}
