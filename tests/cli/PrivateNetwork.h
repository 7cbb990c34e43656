#pragma once

#include <string>

namespace sealbright::test {

// Why the test process has no network namespace of its own (empty when it has one): its main
// function makes one before the tests run, as `unshare -rn` does (a user namespace too where
// only that allows it), and brings its loopback interface up, as `ip link set lo up` does. A
// server started there is reached by no other process of the machine, and listening on every
// interface touches none of the machine's own.
const std::string& NoPrivateNetwork();

} // namespace sealbright::test
