// board_state.cpp
