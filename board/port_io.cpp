// port_io.cpp
