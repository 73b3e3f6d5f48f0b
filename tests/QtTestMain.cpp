// Runs GoogleTest inside the application object the window needs, with
// the window's typefaces made ready as the program makes them (on Windows,
// Arial where Liberation Sans is missing).

#include <gtest/gtest.h>

#include "Application.h"
#include "Fonts.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Also when started by hand. "-platform windows" on the command line still
  // chooses Windows' own (under Wine, which hands no QT_ variable on).
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const std::jthread fonts = app::PrepareFonts();
  Application application(argc, argv);
  return RUN_ALL_TESTS();
}
