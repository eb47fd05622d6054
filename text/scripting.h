// text/scripting.h: the entries of test, printf and echo, which the shell
// also calls as builtins inside its own process. They never end the process
// and keep nothing between calls; each returns the command's status.
#pragma once

int test_main(int argc, char** argv);
int printf_main(int argc, char** argv);
int echo_main(int argc, char** argv);
