// A private X server (Xvfb) for a program that needs a display: started
// when DISPLAY is not set, named in DISPLAY for this process and its
// children, and ended with the object.
#pragma once

#include <sys/types.h>

namespace velmora::testing {

class PrivateDisplay {
public:
    // `screen` as Xvfb takes it, e.g. "640x480x24". Nothing is started when
    // DISPLAY is already set; when Xvfb cannot start, DISPLAY stays unset.
    explicit PrivateDisplay(const char* screen);
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

private:
    pid_t pid_ = 0;
    bool started_ = false;
};

}  // namespace velmora::testing
