// The folder walk in-process: order, links never followed, folders that
// change while it walks, file systems without entry types, and how many
// descriptors it holds whatever the depth.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "run_program.h"
#include "tree_walk.h"

namespace {

struct Folder {
    std::string path = make_temp_dir();
    ~Folder() { remove_tree(path); }
    std::string at(const std::string& name) const { return path + "/" + name; }
    void file(const std::string& name) const {
        FILE* f = std::fopen(at(name).c_str(), "wb");
        ASSERT_NE(f, nullptr) << name;
        std::fclose(f);
    }
    void folder(const std::string& name) const {
        ASSERT_EQ(mkdir(at(name).c_str(), 0755), 0) << name;
    }
};

// What a walk reports: "PATH" for a file, "PATH: unreadable (ERRNO)" for a
// folder it could not read.
struct WalkRun {
    std::vector<std::string> items;
    std::vector<std::string> below_root; // of each file

    std::function<void(const std::string&)> pause;
    int most_descriptors = 0;
};

void pause_walk(void* context, const std::string& path) {
    WalkRun& run = *static_cast<WalkRun*>(context);
    run.most_descriptors = std::max(run.most_descriptors, open_descriptor_count());
    if (run.pause) run.pause(path);
}

// What a test sets in the walk before it starts.
struct WalkSettings {
    size_t open_limit = 0;
    bool entry_types_unknown = false;
    WalkFilter accept = nullptr;
    std::vector<FolderIdentity> skipped;
};

WalkRun walk(const std::string& root, const WalkSettings& settings = WalkSettings{},
             std::function<void(const std::string&)> pause = nullptr) {
    WalkRun run;
    run.pause = std::move(pause);
    TreeWalk walk{};
    walk.open_limit = settings.open_limit;
    walk.entry_types_unknown = settings.entry_types_unknown;
    walk.accept = settings.accept;
    walk.skipped = settings.skipped;
    walk.pause = pause_walk;
    walk.pause_context = &run;
    tree_walk_start(walk, root);
    WalkItem item{};
    while (tree_walk_next(walk, item)) {
        if (item.kind == walk_file) {
            run.items.push_back(item.path);
            run.below_root.push_back(item.path.substr(item.below_root));
        } else {
            run.items.push_back(item.path + ": unreadable (" + std::to_string(item.error) + ")");
        }
        walk_item_release(item);
    }
    tree_walk_end(walk);
    return run;
}

TEST(TreeWalk, VisitsFilesDepthFirstInByteOrderAndSkipsLinksAndOtherNames) {
    Folder f;
    f.folder("B");
    f.folder("a");
    f.folder("a/inner.kvf");
    f.file("a/inner.kvf/x.ZEB");
    f.file("B/b.kvf");
    f.file("c.Pmr");
    f.file("c.txt");
    f.file("\xc3\xa9.hyq");
    symlink("c.Pmr", f.at("link.kvf").c_str());
    symlink("a", f.at("linked").c_str());
    mkfifo(f.at("pipe.kvf").c_str(), 0644);
    for (const bool types_unknown : {false, true}) {
        WalkSettings settings;
        settings.entry_types_unknown = types_unknown;
        EXPECT_EQ(walk(f.path, settings).items,
                  (std::vector<std::string>{f.at("B/b.kvf"), f.at("a/inner.kvf/x.ZEB"),
                                            f.at("c.Pmr"), f.at("\xc3\xa9.hyq")}))
            << "entry types unknown: " << types_unknown;
    }
}

bool is_png(const std::string& name) {
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0;
}

TEST(TreeWalk, TheFilterChoosesTheFilesAndASkippedFolderIsNeverEntered) {
    Folder f;
    f.folder("keep");
    f.folder("out");
    f.file("keep/a.png");
    f.file("keep/b.kvf");
    f.file("out/c.png");
    struct stat out;
    ASSERT_EQ(stat(f.at("out").c_str(), &out), 0);
    WalkSettings settings;
    settings.accept = is_png;
    settings.skipped = {FolderIdentity{out.st_dev, out.st_ino}};
    // Given with a slash at its end, the root is cut off alike.
    const WalkRun run = walk(f.path + "/", settings);
    EXPECT_EQ(run.items, std::vector<std::string>{f.path + "/keep/a.png"});
    EXPECT_EQ(run.below_root, std::vector<std::string>{"keep/a.png"});
    EXPECT_EQ(walk(f.path).below_root, (std::vector<std::string>{"keep/b.kvf"}));
}

TEST(TreeWalk, AFolderSwappedForALinkAfterTheListingIsNeverEntered) {
    Folder outside;
    outside.file("secret.kvf");
    Folder f;
    f.folder("a");
    f.file("a/inner.kvf");
    f.file("b.kvf");
    const WalkRun run = walk(f.path, WalkSettings{}, [&](const std::string& path) {
        if (path != f.at("a")) return;
        rename(f.at("a").c_str(), f.at("moved").c_str());
        symlink(outside.path.c_str(), f.at("a").c_str());
    });
    ASSERT_EQ(run.items.size(), 2u);
    EXPECT_EQ(run.items[0].rfind(f.at("a") + ": unreadable (", 0), 0u) << run.items[0];
    EXPECT_EQ(run.items[1], f.at("b.kvf"));
}

TEST(TreeWalk, AFolderThatVanishesWhileWalkedEndsWithOneUnreadableEntry) {
    Folder f;
    f.folder("a");
    f.folder("a/gone");
    f.file("a/gone/x.kvf");
    f.file("z.kvf");
    const WalkRun run = walk(f.path, WalkSettings{}, [&](const std::string& path) {
        if (path == f.at("a/gone")) remove_tree(f.at("a/gone"));
    });
    ASSERT_EQ(run.items.size(), 2u);
    EXPECT_EQ(run.items[0], f.at("a/gone") + ": unreadable (" + std::to_string(ENOENT) + ")");
    EXPECT_EQ(run.items[1], f.at("z.kvf"));
}

// A chain of `depth` folders "d", each also holding "f.kvf", which sorts
// after "d": the walk must come back up through folders whose descriptors
// it gave up.
void make_chain(const std::string& root, int depth) {
    int folder = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    for (int level = 0; level < depth; ++level) {
        close(openat(folder, "f.kvf", O_WRONLY | O_CREAT, 0644));
        ASSERT_EQ(mkdirat(folder, "d", 0755), 0);
        const int inner = openat(folder, "d", O_RDONLY | O_DIRECTORY);
        close(folder);
        ASSERT_GE(inner, 0);
        folder = inner;
    }
    close(folder);
}

TEST(TreeWalk, HoldsABoundedNumberOfDescriptorsWhateverTheDepth) {
    Folder f;
    make_chain(f.path, 300);
    const int before = open_descriptor_count();
    WalkSettings settings;
    settings.open_limit = 8;
    const WalkRun run = walk(f.path, settings);
    ASSERT_EQ(run.items.size(), 300u);
    // Deepest first: the file of the last folder, then back up.
    std::string deepest = f.path;
    for (int level = 0; level < 299; ++level) deepest += "/d";
    EXPECT_EQ(run.items.front(), deepest + "/f.kvf");
    EXPECT_EQ(run.items.back(), f.at("f.kvf"));
    // The walk's folders, and the count's own listing of /proc/self/fd.
    EXPECT_LE(run.most_descriptors - before, 8 + 1);
    EXPECT_EQ(open_descriptor_count(), before);
}

TEST(TreeWalk, AFolderMovedOutOfTheTreeWhileItsDescriptorWasGivenUpIsNotReenteredByName) {
    Folder outside;
    Folder f;
    make_chain(f.path, 12);
    WalkSettings settings;
    settings.open_limit = 2;
    std::string deepest = f.path;
    for (int level = 0; level < 11; ++level) deepest += "/d";
    const WalkRun run = walk(f.path, settings, [&](const std::string& path) {
        // At the first file, the second level moves out of the tree and the
        // first is replaced by a fresh folder with a file of its own.
        if (path != deepest + "/f.kvf") return;
        rename(f.at("d/d").c_str(), outside.at("moved").c_str());
        rename(f.at("d").c_str(), f.at("old").c_str());
        mkdir(f.at("d").c_str(), 0755);
        close(open(f.at("d/new.kvf").c_str(), O_WRONLY | O_CREAT, 0644));
    });
    // The files of the folders already entered (reached through their
    // descriptors and "..", named as when listed), then one entry for the
    // folder that is no longer what it was, then the root's file.
    ASSERT_EQ(run.items.size(), 12u);
    EXPECT_EQ(run.items[0], deepest + "/f.kvf");
    EXPECT_EQ(run.items[9], f.at("d/d/f.kvf"));
    EXPECT_EQ(run.items[10], f.at("d") + ": unreadable (" + std::to_string(ENOENT) + ")");
    EXPECT_EQ(run.items[11], f.at("f.kvf"));
}

} // namespace
