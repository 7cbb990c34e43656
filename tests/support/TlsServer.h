#pragma once

#include "base/UniqueFd.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace sealbright::test {

// "openssl s_server" on a port of the system's choosing, in a process group of its own that is
// killed when this goes, whatever way the test ends.
class TlsServer {
public:
    explicit TlsServer(const std::vector<std::string>& options);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    // Reads the server's output up to its "ACCEPT 127.0.0.1:<port>" line; 0 when it ended first.
    int Port();

private:
    UniqueFd output_;
    pid_t pid_ = -1;
};

} // namespace sealbright::test
