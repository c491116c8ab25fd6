// The runtime installation of the application's start, alone, for the tests
// that kill it in the middle.
//
//   RuntimeInstallHelper <data folder> <resource bundle>
//     Installs the runtime; prints "installed" and exits with 0, or prints
//     "failed: <error>" and exits with 1.
#include <exception>
#include <iostream>

#include "TolvaneDesktopApp/BackendHost/NodeBackend+Runtime.hpp"
#include "TolvaneKitTesting/Blocking.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: RuntimeInstallHelper <data folder> <resource bundle>\n";
    return 2;
  }
  tolvane::NodeBackendLocations locations{argv[1], argv[2]};
  try {
    // The bound only keeps a broken run from hanging; the tests end it first.
    tolvane::testing::runBlocking([locations] { return tolvane::installNode(locations); });
  } catch (const std::exception& error) {
    std::cout << "failed: " << error.what() << std::endl;
    return 1;
  }
  std::cout << "installed" << std::endl;
  return 0;
}
