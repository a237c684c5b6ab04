/*
 * A thread opens the FIFO for writing without blocking about every millisecond, closes it at once
 * and notes any success; Stop, also run by the destructor, sets stopping_ and joins that thread.
 */
#include "support/fifo_watch.h"

#include <fcntl.h>
#include <unistd.h>

FifoWatch::FifoWatch(const std::string& path) : path_(path), stopping_(false), opened_(false)
{
    writer_ = std::thread([this] {
        while (!stopping_) {
            int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                opened_ = true;
                close(fd);  // the reader meets the end of the file
            }
            usleep(1000);
        }
    });
}

FifoWatch::~FifoWatch()
{
    Stop();
}

bool FifoWatch::Stop()
{
    stopping_ = true;
    if (writer_.joinable())
        writer_.join();
    return opened_;
}
