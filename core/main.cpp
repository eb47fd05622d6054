// core/main.cpp: the process entry.
#include "core/applets.h"

int main(int argc, char** argv) { kestrix_main(argc, argv); }
