// The main function of the command line's tests that run servers listening on every interface:
// the process goes into a network namespace of its own first (PrivateNetwork.h).

#include "PrivateNetwork.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    sealbright::test::EnterPrivateNetwork();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
