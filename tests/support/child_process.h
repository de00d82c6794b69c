#pragma once

// A child process with its standard input and output (standard error too) on
// pipes. When it goes its input is closed, which ends the journal tool's hold,
// and it is then waited for, or killed first if so made.

#include <string>
#include <sys/types.h>
#include <vector>

namespace ormel::test {

class Child {
public:
    enum class AtEnd { Wait, Kill };

    explicit Child(const std::vector<std::string>& argv, AtEnd at_end = AtEnd::Wait);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The next line of output, without its LF; empty at the end of the output.
    std::string read_line();
    // The rest of the output, up to its end.
    std::string read_all();
    void close_stdin();
    void kill_now();
    // The exit status, or 128 + the signal that ended it.
    int wait();

private:
    AtEnd at_end_;
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    int status_ = -1;
};

} // namespace ormel::test
