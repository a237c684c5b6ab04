/*
 * Measures and prints heard offsets on a fresh private sink for each buffer length in CALIB_MS.
 */
#include <gtest/gtest.h>
#include "platform/sound_server.h"
using namespace realaudio;
TEST(Calib, Offsets) {
    const char* list = getenv("CALIB_MS");
    std::vector<int> ms;
    // atoi stops at each comma; an unset CALIB_MS leaves `ms` empty, so nothing runs.
    for (const char* p = list; p && *p;) { ms.push_back(atoi(p)); p = strchr(p, ','); if (p) p++; }
    for (int m : ms) {
        PrivateSink sink("calib");
        HeardOffsets o = MeasureHeardOffsets(m, sink.name);
        printf("CALIB %d ms err '%s' marker %.1f:", m, o.error.c_str(), o.markerBound * 1000);
        for (double s : o.seconds) printf(" %+.1f", s * 1000);
        printf("\n");
        FSOUND_Close();
    }
}
