// kvf_builder.cpp
