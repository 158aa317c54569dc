// The whole-run benchmarks' baseline: a process that opens one file, reads
// all of it and exits, as the programs do with the file they report on.
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    FILE* file = std::fopen(argv[1], "rb");
    if (file == nullptr) return 1;
    char buffer[8192];
    unsigned long total = 0;
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) total += n;
    std::fclose(file);
    return total == 0 ? 1 : 0;
}
