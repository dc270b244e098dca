#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "import/ImportCommand.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return import::RunImport(arguments, std::cout, std::cerr, isatty(STDOUT_FILENO) == 1);
}
