/*
 * Hands the arguments after the program name to PlayerMain and returns its result.
 */
#include <iostream>
#include <string>
#include <vector>

#include "examples/player/Player.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return player::PlayerMain(args, std::cout, std::cerr);
}
