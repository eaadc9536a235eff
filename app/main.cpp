/*
 * Passes the command line to CQuinelApp::Run, whose result becomes the exit status.
 */
#include "CQuinelApp.h"

int main(int argc, char** argv) { return CQuinelApp::Run(argc, argv); }
