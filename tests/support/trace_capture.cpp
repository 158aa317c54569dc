// trace_capture.cpp
