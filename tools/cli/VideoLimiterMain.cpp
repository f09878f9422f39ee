/*
 * Passes the arguments after the program name on and returns the exit code.
 */
#include <string>
#include <vector>

#include "tools/cli/RunVideoLimiter.h"

int main(int argc, char** argv) {
  return vltool::RunVideoLimiter(std::vector<std::string>(argv + 1, argv + argc));
}
