// The driver's two state records and the pointers that reach them.
#include "board_state.h"

BoardState board_state_record;
C8State c8_state_record;

BoardState* board_state = nullptr;
C8State* c8_state = nullptr;
