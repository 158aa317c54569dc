// board_c8_test.cpp
