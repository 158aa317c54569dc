// Writes the thumbnail cases into the folder given as the only argument,
// with a manifest the factory test reads: one line per file,
//   NAME SIZE WIDTH HEIGHT X,Y,R,G,B,A ...
#include <cstdio>
#include <string>

#include "thumbnail_fixtures.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_thumbnail_fixtures DIR\n");
        return 2;
    }
    const std::string folder = argv[1];
    FILE* manifest = std::fopen((folder + "/manifest.txt").c_str(), "w");
    if (manifest == nullptr) {
        std::perror("manifest.txt");
        return 1;
    }
    for (const ThumbnailCase& c : thumbnail_cases()) {
        write_kvf(folder + "/" + c.name, c.file);
        std::fprintf(manifest, "%s %u %u %u", c.name.c_str(), c.size, c.width, c.height);
        for (const PixelCheck& p : c.pixels) {
            std::fprintf(manifest, " %u,%u,%u,%u,%u,%u", p.x, p.y, p.colour.red, p.colour.green,
                         p.colour.blue, p.colour.alpha);
        }
        std::fputc('\n', manifest);
    }
    return std::fclose(manifest) == 0 ? 0 : 1;
}
