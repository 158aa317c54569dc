#include "kvfinfo_run.h"

int main(int argc, char** argv) { return kvfinfo_main(argc, argv); }
