// board_display_test.cpp
