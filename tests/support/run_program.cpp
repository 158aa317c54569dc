// run_program.cpp
