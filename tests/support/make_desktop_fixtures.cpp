// Writes the desktop plugins' fixtures into the folder DIR, with the
// bundled samples copied from SAMPLES: the readable files under DIR/good,
// the damaged ones under DIR/damaged.
//   make_desktop_fixtures DIR SAMPLES
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "desktop_fixtures.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_desktop_fixtures DIR SAMPLES\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::string samples = argv[2];
    const std::string good = folder + "/good", damaged = folder + "/damaged";
    for (const std::string& made : {good, damaged}) {
        if (mkdir(made.c_str(), 0755) != 0) {
            std::perror(made.c_str());
            return 1;
        }
    }
    for (const DesktopFixture& f : readable_fixtures()) write_bytes(good + "/" + f.name, f.bytes);
    for (const char* name : {"truecolor.kvf", "extended.kvf", "colormapped.kvf"}) {
        write_bytes(good + "/" + name, read_bytes(samples + "/" + name));
    }
    for (const DesktopFixture& f : damaged_fixtures()) {
        write_bytes(damaged + "/" + f.name, f.bytes);
    }
    return 0;
}
