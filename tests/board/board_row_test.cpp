// board_row_test.cpp
