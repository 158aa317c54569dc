// board_probe.cpp
