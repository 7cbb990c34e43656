#include "TlsServer.h"

#include "process/RunAndCapture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#ifndef SEALBRIGHT_OPENSSL_PROGRAM
#error "SEALBRIGHT_OPENSSL_PROGRAM must name the OpenSSL program found at build time"
#endif

namespace sealbright::test {

TlsServer::TlsServer(const std::vector<std::string>& options) {
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of the server, except for the copies that dup2 puts on
    // its standard output and error.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make a pipe");
    }
    output_.Reset(fds[0]);
    UniqueFd writeEnd(fds[1]);
    std::vector<std::string> arguments = {SEALBRIGHT_OPENSSL_PROGRAM, "s_server", "-accept",
                                          "127.0.0.1:0"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> environment;
    for (const std::string& variable : ChildEnvironment()) {
        environment.push_back(const_cast<char*>(variable.c_str()));
    }
    environment.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0) {
        throw std::runtime_error("cannot fork");
    }
    // setsid makes the child lead a process group whose id is pid_, the group that the
    // destructor's kill(-pid_) aims at.
    if (pid_ == 0) {
        ::setsid();
        const int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(writeEnd.Get(), STDOUT_FILENO);
        ::dup2(writeEnd.Get(), STDERR_FILENO);
        ::execve(argv[0], argv.data(), environment.data());
        ::_exit(127);
    }
}

// pid_ is also killed on its own, in case the child had not yet run setsid; waitpid is retried
// when a signal interrupts it.
TlsServer::~TlsServer() {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

int TlsServer::Port() {
    std::string text;
    char c;
    while (::read(output_.Get(), &c, 1) == 1) {
        text.push_back(c);
        const std::size_t start = text.rfind("ACCEPT 127.0.0.1:");
        if (c == '\n' && start != std::string::npos) {
            return std::stoi(text.substr(start + 17));
        }
    }
    ADD_FAILURE() << "s_server ended: " << text;
    return 0;
}

} // namespace sealbright::test
