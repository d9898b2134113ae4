#pragma once

// One conversion, from the command line to the exit status: main's whole body.
int rastify_main(int argc, char* argv[]);
