// main() of the core tests: GoogleTest, and the licence reader that the tests' searches start
// (this program itself, with the reader's argument).
#include <gtest/gtest.h>

#include "core/install/LicenceReader.h"

int main(int argc, char** argv) {
  if (const auto reader = drak::RunLicenceReaderIfAsked(argc, argv)) return *reader;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
