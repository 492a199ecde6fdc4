/*
 * Hands the command line to process_entry, which never returns.
 */
#include "entry/process_entry.hpp"

int main(int argc, char** argv) { aurvik::process_entry(argc, argv); }
