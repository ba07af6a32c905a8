// Velmora's entry point. The window and its start-up sequence live in the
// application shell; until it is built the program only reports its version.
#include <cstdio>

int main() {
    std::printf("Velmora %s\n", VELM_VERSION);
    return 0;
}
