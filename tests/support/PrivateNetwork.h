#pragma once

#include <string>
#include <vector>

namespace sealbright::test {

// Puts the test process into a network namespace of its own, as `unshare -rn` does (a user
// namespace around it where only that allows it), and brings its loopback interface up, as `ip
// link set lo up` does: a server started there (an OCSP responder, which listens on every
// interface) is reached by no other process of the machine and touches none of its interfaces.
// Call it first in main, before any thread starts (a user namespace takes only a process of one
// thread). Returns why not, or empty; NoPrivateNetwork() says it again afterwards.
std::string EnterPrivateNetwork();
// Why the process has no network namespace of its own: empty once EnterPrivateNetwork made one.
const std::string& NoPrivateNetwork();

// The processes other than this one whose working folder is the current one, each as its id and
// command line: none once a server a test started there has stopped.
std::vector<std::string> ProcessesInWorkingFolder();

} // namespace sealbright::test
