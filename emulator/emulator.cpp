// emulator.cpp
