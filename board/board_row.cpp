// board_row.cpp
