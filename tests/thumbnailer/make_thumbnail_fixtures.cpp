// Writes the thumbnail cases into the folder DIR, copies the bundled
// samples from SAMPLES into it, and writes the manifest the factory test
// reads: one line per file,
//   NAME SIZE WIDTH HEIGHT X,Y,R,G,B,A ...
//   make_thumbnail_fixtures DIR SAMPLES
#include <cstdio>
#include <string>
#include <vector>

#include "thumbnail_fixtures.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_thumbnail_fixtures DIR SAMPLES\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::string samples = argv[2];
    FILE* manifest = std::fopen((folder + "/manifest.txt").c_str(), "w");
    if (manifest == nullptr) {
        std::perror("manifest.txt");
        return 1;
    }
    std::vector<ThumbnailCase> cases = thumbnail_cases();
    const size_t written = cases.size();
    for (ThumbnailCase& c : sample_cases()) cases.push_back(c);
    for (size_t i = 0; i < cases.size(); ++i) {
        const ThumbnailCase& c = cases[i];
        if (i < written) {
            write_kvf(folder + "/" + c.name, c.file);
        } else {
            write_bytes(folder + "/" + c.name, read_bytes(samples + "/" + c.name));
        }
        std::fprintf(manifest, "%s %u %u %u", c.name.c_str(), c.size, c.width, c.height);
        for (const PixelCheck& p : c.pixels) {
            std::fprintf(manifest, " %u,%u,%u,%u,%u,%u", p.x, p.y, p.colour.red, p.colour.green,
                         p.colour.blue, p.colour.alpha);
        }
        std::fputc('\n', manifest);
    }
    return std::fclose(manifest) == 0 ? 0 : 1;
}
