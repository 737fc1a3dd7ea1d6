/*
 * Passes the command line unchanged to Project1, whose result becomes the process's exit status.
 */
#include "Project1.h"

int main(int argc, char** argv) {
    return casefolio::app::Project1(argc, argv);
}
