#pragma once

// The command line's delivery check: no display, no window; one line per
// finding, then the verdict, and the exit status.

#include <QString>

namespace ormel {

// 0 when the video conforms to the destination of that key, 1 when it does not,
// cannot be judged or cannot be read.
int run_check(char* program, const QString& video, const QString& destination_key);

} // namespace ormel
