// Frame timer and sync log of the main loop.
#include "app/main_loop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/win32.h"

TEST(PrecisionTimer, FirstDeltaMeasuresFromStartThenFromThePreviousDelta)
{
    PrecisionTimer timer;
    // Start makes lastCount equal to startCount, so the first Delta covers the 30 ms sleep. The 5
    // second bound leaves room for a loaded machine.
    ASSERT_TRUE(timer.Start());
    EXPECT_EQ(timer.lastCount, timer.startCount);
    Sleep(30);
    float first = timer.Delta();
    EXPECT_GE(first, 0.029f);
    EXPECT_LT(first, 5.0f);

    // Two seconds of counter ticks since the previous Delta read as two seconds.
    timer.lastCount -= 2 * timer.frequency;
    float second = timer.Delta();
    EXPECT_GE(second, 2.0f);
    EXPECT_LT(second, 7.0f);
    // The third call comes right after the second and reads well under a second, because each
    // Delta moves lastCount to now.
    EXPECT_LT(timer.Delta(), 1.0f);  // measured from the previous call, not from Start
}

TEST(PrecisionTimer, WithoutACounterFrequencyDeltaIsZero)
{
    // A default-constructed timer has no frequency. Delta then returns 0 even with lastCount a
    // million ticks back, and returns 0 again on a second call.
    PrecisionTimer timer;  // Start failed or never ran: no frequency
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    timer.lastCount = now.QuadPart - 1000000;
    EXPECT_EQ(timer.Delta(), 0.0f);
    EXPECT_EQ(timer.Delta(), 0.0f);
}

// Each test runs in a fresh temporary directory made current, so sync.txt lands there. TearDown
// restores the old directory and removes the temporary one.
class SyncLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/sync_log_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
        ASSERT_EQ(chdir(directory.c_str()), 0);
    }
    void TearDown() override
    {
        ASSERT_EQ(chdir(previous), 0);
        std::string command = "rm -rf '" + directory + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    static std::string Contents()
    {
        std::ifstream in("sync.txt");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string directory;
    char previous[4096];
};

TEST_F(SyncLog, EachCallAppendsOneLineWithSixDecimals)
{
    {
        std::ofstream earlier("sync.txt");
        earlier << "from an earlier run\n";
    }
    const struct {
        float sceneTime;
        const char* line;
    } cases[] = {
        {0.0f, "Synctime-0.000000\n"},
        {1.5f, "Synctime-1.500000\n"},
        {14.460175f, "Synctime-14.460175\n"},
        {0.1234567f, "Synctime-0.123457\n"},
        {-0.25f, "Synctime--0.250000\n"},
    };
    std::string expected = "from an earlier run\n";
    for (const auto& c : cases) {
        WriteSyncTime(c.sceneTime);
        expected += c.line;
    }
    EXPECT_EQ(Contents(), expected);
}

TEST_F(SyncLog, AFileThatCannotBeOpenedIsPassedOver)
{
    // With a directory in the log's place, WriteSyncTime must return without writing and leave
    // that directory as it was.
    ASSERT_EQ(mkdir("sync.txt", 0755), 0);  // a directory where the log would be
    WriteSyncTime(3.0f);
    struct stat info;
    ASSERT_EQ(stat("sync.txt", &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
}
