// board_registers.cpp
