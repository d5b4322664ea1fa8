// One host session for the whole run: the test thread is the host's message thread.
#include "HostedPlugin.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    tavrin::testhost::HostSession session;
    return RUN_ALL_TESTS();
}
