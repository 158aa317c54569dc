// emulator_test.cpp
