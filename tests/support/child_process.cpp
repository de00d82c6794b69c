#include "tests/support/child_process.h"

#include "tests/support/test_support.h"

#include <array>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace ormel::test {

Child::Child(const std::vector<std::string>& argv, AtEnd at_end) : at_end_(at_end) {
    std::array<int, 2> in{};
    std::array<int, 2> out{};
    if (pipe2(in.data(), O_CLOEXEC) != 0 || pipe2(out.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        exec_or_exit(argv);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
}

Child::~Child() {
    close_stdin();
    if (status_ < 0) {
        if (at_end_ == AtEnd::Kill) {
            kill_now();
        }
        wait();
    }
    ::close(stdout_);
}

std::string Child::read_line() {
    std::string line;
    char c = 0;
    while (::read(stdout_, &c, 1) == 1 && c != '\n') {
        line.push_back(c);
    }
    return line;
}

std::string Child::read_all() {
    std::string all;
    char chunk[4096];
    for (ssize_t n; (n = ::read(stdout_, chunk, sizeof chunk)) > 0;) {
        all.append(chunk, static_cast<std::size_t>(n));
    }
    return all;
}

void Child::close_stdin() {
    if (stdin_ >= 0) {
        ::close(stdin_);
        stdin_ = -1;
    }
}

void Child::kill_now() {
    ::kill(pid_, SIGKILL);
}

int Child::wait() {
    if (status_ < 0) {
        int status = 0;
        waitpid(pid_, &status, 0);
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return status_;
}

} // namespace ormel::test
