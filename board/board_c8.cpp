// board_c8.cpp
