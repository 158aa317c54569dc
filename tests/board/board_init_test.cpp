// board_init_test.cpp
