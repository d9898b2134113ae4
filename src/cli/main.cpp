/*
 * Hands the command line to rastify_main and returns its status.
 */
#include "cli/rastify_main.hpp"

int main(int argc, char* argv[]) {
    return rastify_main(argc, argv);
}
