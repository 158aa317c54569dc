// board_zoom_test.cpp
