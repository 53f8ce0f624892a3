#include "shell/run.hpp"

int main(int argc, char** argv) { ostrel::shell::run(argc, argv); }
