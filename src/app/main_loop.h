// The entry function's main loop and its frame timer.
#pragma once

#include <cstdint>

class PrecisionTimer {
public:
    bool Start();
    float Delta();

    int64_t startCount = 0;
    int64_t frequency = 0;
    int64_t lastCount = 0;
};

extern PrecisionTimer precisionTimer;
extern float FrameSeconds;
extern const char windowTitle[];

void WriteSyncTime(float sceneTime);
