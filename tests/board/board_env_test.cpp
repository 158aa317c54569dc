// board_env_test.cpp
