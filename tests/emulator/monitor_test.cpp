// monitor_test.cpp
