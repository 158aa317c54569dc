// board_display.cpp
