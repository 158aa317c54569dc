// board_probe_test.cpp
