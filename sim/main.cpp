// brinehulk-sim: the headless simulator's command line.
#include <iostream>
#include <string>
#include <vector>

#include "sim/SimProgram.h"

int main(int argc, char** argv) {
    return bh::RunSimProgram(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
