// text/sleep.cpp: wait a whole number of seconds.
#include <unistd.h>

#include "core/applets.h"
#include "core/numbers.h"

int sleep_main(int, char** argv) {
    if (!argv[1]) print_usage_and_fail();
    unsigned left = must_uint(argv[1]);
    // sleep() hands back what is left when a signal cut the wait short.
    while (left) left = sleep(left);
    return 0;
}
