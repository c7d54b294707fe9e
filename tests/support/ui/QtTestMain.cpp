// main() of the user-interface tests: a QApplication on the offscreen platform around GoogleTest.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "core/install/LicenceReader.h"

int main(int argc, char** argv) {
  // The licence reader of the searches under test is this program, started with its argument.
  if (const auto reader = drak::RunLicenceReaderIfAsked(argc, argv)) return *reader;
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
