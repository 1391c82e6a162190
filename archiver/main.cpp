// KOBWEX entry point: the command loop does the rest.
#include "archiver/frontend/command_loop.h"

int main(int argc, char** argv) { return command_loop_main(argc, argv); }
