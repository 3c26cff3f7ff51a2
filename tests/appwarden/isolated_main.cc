// The main of the end-to-end tests: each test program runs in a pid namespace
// of its own, so that the applications one test starts are never inspected by a
// test running beside it, and nothing it starts outlives it.
#include <gtest/gtest.h>

#include "private_namespaces.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  appwarden_test::IsolateTestProgram();
  return RUN_ALL_TESTS();
}
