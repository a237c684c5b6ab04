/*
 * Opens a private sink, a monitor recorder and a keeper stream, then after half a second prints
 * the frames recorded and, five times, a click's round trip.
 */
#include <gtest/gtest.h>
#include "platform/sound_server.h"
using namespace realaudio;
TEST(Calib, Marker) {
    PrivateSink sink("mark");
    MonitorRecorder recorder; ASSERT_TRUE(recorder.Start(sink.name));
    KeeperStream keeper; ASSERT_TRUE(keeper.Start(sink.name, recorder));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    printf("frames after 0.5 s: %lld\n", recorder.Frames());
    for (int i = 0; i < 5; i++) {
        long long before = recorder.Frames();
        double rt = MarkerRoundTrip(recorder, keeper);
        std::vector<short> s = recorder.Samples();
        // Only samples from `before` on are scanned, so `mx` is the loudest sample since the click
        // was asked for.
        int mx = 0; for (long long k = before; k < (long long) s.size(); k++) mx = std::max(mx, std::abs((int) s[k]));
        printf("round trip %.2f ms, frames %lld -> %zu, max %d\n", rt * 1000, before, s.size(), mx);
    }
}
