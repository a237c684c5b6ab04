// Stands by as the writer of a FIFO while code under test runs beside it. An
// open of the FIFO for reading would wait for a writer for ever; the watch
// lets such an open go on (at once, with nothing to read) and remembers that
// it happened, so that a test fails rather than hangs. An open for writing
// that does not wait succeeds only while a reader holds the FIFO.
#pragma once

#include <atomic>
#include <string>
#include <thread>

class FifoWatch {
public:
    explicit FifoWatch(const std::string& path);
    ~FifoWatch();
    FifoWatch(const FifoWatch&) = delete;
    FifoWatch& operator=(const FifoWatch&) = delete;

    // Ends the watch; returns whether anything had the FIFO open for reading.
    bool Stop();

private:
    std::string path_;
    std::atomic<bool> stopping_;
    std::atomic<bool> opened_;
    std::thread writer_;
};
