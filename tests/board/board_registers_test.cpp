// board_registers_test.cpp
