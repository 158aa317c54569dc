// board_env.cpp
