// The test programs' main: the tests run, then the back end's background work
// ends before static objects go, as in every program that links it.

#include <gtest/gtest.h>

#include "shell/startup.hpp"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  int status = RUN_ALL_TESTS();
  studio::end_background_work();
  return status;
}
