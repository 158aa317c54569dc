// board_init.cpp
