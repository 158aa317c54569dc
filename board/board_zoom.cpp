// board_zoom.cpp
