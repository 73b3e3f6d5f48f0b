// Runs GoogleTest inside the application object the window needs.

#include <gtest/gtest.h>

#include <cstdlib>

#include "Application.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);  // also when started by hand
  Application application(argc, argv);
  return RUN_ALL_TESTS();
}
