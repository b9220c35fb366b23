// The main of the C++ test programs: the core's layers are connected
// (install_layers) before any test runs, as the Python module does when it
// starts.
#include <gtest/gtest.h>

#include "startup/startup.h"

int main(int argc, char** argv) {
  tessaryn::install_layers();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
