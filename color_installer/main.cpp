// KOBCOLOR: installs colour choices into the KOB shell's executable.
#include "color_installer/installer/flow.h"

int main(int argc, char** argv) { installer_main(argc, argv); }
