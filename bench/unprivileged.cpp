// Preloaded into VLC by playback_bench when it runs as root: VLC asks geteuid()
// once and refuses to start as root.
#include <unistd.h>

extern "C" uid_t geteuid() noexcept {
    return 1000;
}
