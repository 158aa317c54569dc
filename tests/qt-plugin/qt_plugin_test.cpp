// The Qt image plugin through Qt itself: Qt's plugin search is limited to
// the plugin built here (QCoreApplication::setLibraryPaths), and before
// any test the formats Qt offers must be its own plus "kvf" alone, so that
// no other image plugin can answer for ours.  Each readable fixture and
// sample is read by file name and by format on a QBuffer, and compared
// with libkvf's own decode; damaged files give an error and no crash.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "desktop_fixtures.h"
#include "kvf/kvf.hpp"
#include "plugin_search.h"

namespace {

std::vector<QString> logged; // the plugin's messages, caught by catch_message

// Takes messages of every type and from any sender, so a warning from Qt itself also fails a test
// that expects `logged` to be empty. While this handler is installed nothing is printed by Qt's
// default one.
void catch_message(QtMsgType, const QMessageLogContext&, const QString& message) {
    logged.push_back(message);
}

// The QByteArray holds its own copy, so the vector may go away afterwards.
QByteArray bytes_of(const std::vector<uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}

std::vector<DesktopFixture> readable_files() {
    std::vector<DesktopFixture> files = readable_fixtures();
    // expect_texts() lists the same three names to pass over their texts. A sample added here
    // alone would be expected to carry no texts.
    for (const char* name : {"truecolor.kvf", "extended.kvf", "colormapped.kvf"}) {
        files.push_back(DesktopFixture{name, read_bytes(std::string(SAMPLES_DIR) + "/" + name)});
    }
    return files;
}

struct Decoded {
    KvfPictureInfo info{};
    std::vector<uint8_t> pixels; // in the natural format
    // A colour-mapped image whose map holds at most 256 entries, with no
    // index outside it: read as Indexed8.
    bool indexed = false;
    // Filled for each image, but compared only when `indexed` is true.
    int color_count = 0; // the map's entries
};

// Gives the values the plugin's result is measured against. The checks inside are EXPECT and not
// ASSERT because an ASSERT cannot return from a function that has a result; a failed decode is
// recorded and the function goes on.
Decoded library_decode(const std::vector<uint8_t>& bytes) {
    Decoded d;
    kvf::Reader reader = kvf::Reader::open_memory(bytes.data(), bytes.size());
    d.info = reader.picture_info(KVF_PICTURE_IMAGE).value;
    // The value of natural_format serves as the number of bytes per pixel as well. Widening the
    // first factor to size_t keeps the product from wrapping in 32 bits.
    d.pixels.resize(size_t{d.info.width} * d.info.height * d.info.natural_format);
    KvfDecodeWarnings warnings{};
    EXPECT_EQ(reader.decode(KVF_PICTURE_IMAGE, static_cast<KvfPixelFormat>(d.info.natural_format),
                            kvf::Span<uint8_t>(d.pixels.data(), d.pixels.size()), &warnings),
              KVF_OK);
    const KvfHeader* h = reader.header();
    // An Indexed8 pixel is one byte, hence the limit of 256 entries. A single index outside the
    // map makes the expected result a picture in the natural format instead.
    d.indexed = d.info.color_mapped && h->color_map_length <= 256 && warnings.index_misses == 0;
    d.color_count = h->color_map_length;
    return d;
}

QImage::Format expected_format(const Decoded& d) {
    const KvfPictureInfo& info = d.info;
    // Must come first: a colour-mapped picture also has a natural format, that of its decoded
    // colours, and the lines below would choose by it.
    if (d.indexed) return QImage::Format_Indexed8;
    if (info.natural_format == KVF_PIXELS_GREY) return QImage::Format_Grayscale8;
    return info.natural_format == KVF_PIXELS_RGBA ? QImage::Format_ARGB32 : QImage::Format_RGB888;
}

// Every pixel of `image` against the library's decode.
void expect_pixels(const QImage& image, const Decoded& d, const std::string& name) {
    ASSERT_EQ(image.width(), static_cast<int>(d.info.width)) << name;
    ASSERT_EQ(image.height(), static_cast<int>(d.info.height)) << name;
    int wrong = 0;
    for (uint32_t y = 0; y < d.info.height; ++y) {
        for (uint32_t x = 0; x < d.info.width; ++x) {
            const uint8_t* p = &d.pixels[(size_t{y} * d.info.width + x) * d.info.natural_format];
            QRgb want;
            if (d.info.natural_format == KVF_PIXELS_GREY) {
                // qRgb sets alpha to 255, so an image that came back with transparency where the
                // file has none counts as wrong.
                want = qRgb(p[0], p[0], p[0]);
            } else if (d.info.natural_format == KVF_PIXELS_RGB) {
                want = qRgb(p[0], p[1], p[2]);
            } else {
                want = qRgba(p[0], p[1], p[2], p[3]);
            }
            // pixel() looks an index up in the colour table, so indexed images are compared by
            // colour and need no case of their own.
            const QRgb got = image.pixel(static_cast<int>(x), static_cast<int>(y));
            // The count rises for each wrong pixel, but only the first three are printed; a wholly
            // wrong image then gives three lines and the failed check on the total.
            if (got != want && ++wrong <= 3) {
                ADD_FAILURE() << name << " (" << x << ", " << y << "): " << std::hex << got
                              << " instead of " << want;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << name;
}

// The texts of the fixtures that carry them (desktop_fixtures.cpp), as the
// QImage holds them.
const std::map<QString, QString> fixture_texts = {
    {QStringLiteral("Author"), QStringLiteral("Ada L\u00f3pez")},
    {QStringLiteral("Comment"), QStringLiteral("first line\nthird line")},
    {QStringLiteral("Creation Time"), QStringLiteral("1991-05-17T13:05:09")},
    {QStringLiteral("Software"), QStringLiteral("painter 2.13b")},
    {QStringLiteral("Title"), QStringLiteral("caf\u00e9")},
    {QStringLiteral("Description"), QStringLiteral("pic")},
};

// As QImageReader gives them before the read: it parses the handler's
// description, and (as for every format) leaves out keys with a space and
// simplifies the white space of values.
std::map<QString, QString> reader_texts(const std::map<QString, QString>& texts) {
    // Of the six fixture texts "Creation Time" is dropped for its space, and the comment "first
    // line\nthird line" becomes "first line third line".
    std::map<QString, QString> out;
    for (const auto& [key, text] : texts) {
        if (!key.contains(QLatin1Char(' '))) out[key] = text.simplified();
    }
    return out;
}

// These names must match those of the fixtures. A readable fixture left out here is expected to
// have no texts at all, so one that gains texts must be added.
bool has_texts(const std::string& name) {
    return name == "alpha-texts.pmr" || name == "alpha-bit.zeb" || name == "mapped.kvf" ||
           name == "mapped-alpha.kvf";
}

void expect_texts(QImageReader& reader, const QImage& image, const std::string& name) {
    const bool sample =
        name == "truecolor.kvf" || name == "extended.kvf" || name == "colormapped.kvf";
    if (sample) return; // their texts are the samples' own
    const std::map<QString, QString> want =
        has_texts(name) ? fixture_texts : std::map<QString, QString>{};
    std::map<QString, QString> got_reader, got_image;
    for (const QString& key : reader.textKeys()) got_reader[key] = reader.text(key);
    for (const QString& key : image.textKeys()) got_image[key] = image.text(key);
    EXPECT_EQ(got_reader, reader_texts(want)) << name;
    // The image keeps keys with spaces and the line breaks of values, so it is compared with the
    // full texts and not with the reduced ones.
    EXPECT_EQ(got_image, want) << name;
}

// Gives each test an empty temporary folder, removed with the fixture, and an empty `logged`. The
// clearing matters because `logged` is global and would otherwise carry messages from one test
// into the next.
class QtPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        logged.clear();
    }
    // The fixture's name is kept, extension included, since Qt goes by it when the file is read by
    // name.
    QString write(const DesktopFixture& f) {
        const QString path = folder.filePath(QString::fromStdString(f.name));
        write_bytes(path.toStdString(), f.bytes);
        return path;
    }
    // `check` on a reader of the file by its name, then on one of its bytes
    // in a QBuffer, with the format given.
    template <typename Check>
    void on_both_readers(const DesktopFixture& f, Check check) {
        const QString path = write(f);
        // The buffer works on `bytes` and the second reader on the buffer, so both must live until
        // `check` has returned.
        QByteArray bytes = bytes_of(f.bytes);
        QBuffer buffer(&bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        QImageReader by_name(path);
        QImageReader by_format(&buffer, "kvf");
        // An ASSERT that fails inside `check` leaves only that call, so the buffer is still tested
        // after a failure by name.
        check(&by_name, f.name + " by name");
        check(&by_format, f.name + " on a buffer");
    }
    QTemporaryDir folder;
};

TEST_F(QtPlugin, ReadsEveryFixtureAndSampleByNameAndOnABufferAsTheLibraryDecodesThem) {
    for (const DesktopFixture& f : readable_files()) {
        const Decoded want = library_decode(f.bytes);
        const QImage::Format format = expected_format(want);
        on_both_readers(f, [&](QImageReader* reader, const std::string& name) {
            // The questions about format, size and pixel format come before read() on the same
            // reader, so the test also shows that asking them leaves the image readable.
            EXPECT_TRUE(reader->canRead()) << name;
            EXPECT_EQ(reader->format(), QByteArray("kvf")) << name;
            EXPECT_EQ(reader->size(),
                      QSize(static_cast<int>(want.info.width), static_cast<int>(want.info.height)))
                << name;
            EXPECT_EQ(reader->imageFormat(), format) << name;
            const QImage image = reader->read();
            ASSERT_FALSE(image.isNull()) << name << ": " << reader->errorString().toStdString();
            EXPECT_EQ(image.format(), format) << name;
            if (want.indexed) {
                EXPECT_EQ(image.colorCount(), want.color_count) << name;
            }
            expect_pixels(image, want, name);
            expect_texts(*reader, image, f.name);
        });
    }
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(logged.empty()) << logged.front().toStdString();
}

TEST_F(QtPlugin, ABufferIsTakenForKvfByItsContentOnlyBeyondDoubt) {
    KvfFixture plain;
    KvfFixture extended = extended_fixture();
    KvfFixture run_length;
    run_length.header.image_type = 10;
    // 36 bytes at 3 bytes per pixel make 12 pixels of one colour, which the packets can hold as
    // runs.
    run_length.pixels = run_length_packets(std::vector<uint8_t>(36, 9), 3);
    KvfFixture longer;
    // The fixture is built once to learn its length, then given a file size one byte above it.
    // With no footer to go by, the exact length is what tells a plain file.
    longer.file_size = build_kvf(longer).size() + 1;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool taken;
    } cases[] = {
        {"plain, of the exact length", build_kvf(plain), true},
        {"extended, the footer at its end", build_kvf(extended), true},
        {"plain run-length: nothing tells it", build_kvf(run_length), false},
        {"plain, one byte too long", build_kvf(longer), false},
        {"an implausible header", std::vector<uint8_t>(64, 0xff), false},
    };
    for (const auto& c : cases) {
        QByteArray bytes = bytes_of(c.bytes);
        QBuffer buffer(&bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        // No format is named and a buffer has no file name, so the content alone decides.
        QImageReader reader(&buffer);
        EXPECT_EQ(reader.canRead(), c.taken) << c.name;
        if (c.taken) {
            EXPECT_EQ(reader.format(), QByteArray("kvf")) << c.name;
            EXPECT_FALSE(reader.read().isNull()) << c.name;
        }
    }
    // Named with one of the five extensions, the run-length file is taken.
    const QString path = write(DesktopFixture{"runs.Hyq", build_kvf(run_length)});
    // These are the same bytes that were refused in the buffer above; the name makes the
    // difference.
    QImageReader named(path);
    EXPECT_TRUE(named.canRead());
    EXPECT_FALSE(named.read().isNull()) << named.errorString().toStdString();
}

TEST_F(QtPlugin, DamagedFilesGiveAnErrorWithTheCauseAndNoCrash) {
    // at() below throws for a name that is not listed, so a new damaged fixture needs its cause
    // here.
    const std::map<std::string, std::string> causes = {
        {"cut.kvf", "the image stops at row"},
        {"cut-run-length.kvf", "the image stops at row"},
        {"over-limit.kvf", "65535 x 65535 pixels passes the limit of 1073741824 pixels"},
        {"stamp-only.kvf", "no image to read"},
        {"not-kvf.kvf", "not a KVF file"},
    };
    for (const DesktopFixture& f : damaged_fixtures()) {
        on_both_readers(f, [&](QImageReader* reader, const std::string& name) {
            // Cleared for each reader, so that the message from the read by name cannot stand in
            // for a missing one from the buffer.
            logged.clear();
            const QImage image = reader->read();
            EXPECT_TRUE(image.isNull()) << name;
            EXPECT_NE(reader->error(), QImageReader::UnknownError) << name;
            EXPECT_FALSE(reader->errorString().isEmpty()) << name;
            if (logged.empty()) {
                // Qt asks the handler first, by name: a file whose header
                // cannot be KVF is not given to the plugin at all.
                EXPECT_EQ(f.name, "not-kvf.kvf") << name;
                EXPECT_EQ(reader->error(), QImageReader::UnsupportedFormatError) << name;
                // Leaves the lambda before logged.back(), which must not be called on an empty
                // vector.
                return;
            }
            EXPECT_NE(logged.back().toStdString().find(causes.at(f.name)), std::string::npos)
                << name << ": " << logged.back().toStdString();
        });
    }
}

// A picture of `format` whose pixels all differ from their neighbours
// (alpha included), or index a colour table of five entries.
QImage varied_image(QImage::Format format, bool table_alpha = false) {
    // Seven pixels are 7 bytes in grey and 21 in RGB888, while QImage pads rows to 8 and 24. Code
    // that takes the rows as packed would therefore shift the picture and fail the comparison.
    QImage image(7, 5, format);
    if (format == QImage::Format_Indexed8) {
        QVector<QRgb> table;
        for (int i = 0; i < 5; ++i) {
            // With `table_alpha` the five entries have alpha 0, 50, 100, 150 and 200; without it
            // they are opaque.
            table.push_back(qRgba(40 * i, 255 - 30 * i, 7 * i, table_alpha ? 50 * i : 255));
        }
        image.setColorTable(table);
    }
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The largest value is 17 x 6 + 29 x 4 = 218, so a grey pixel fits its byte without
            // wrapping; the products for the other channels are cut to 8 bits.
            const int v = 17 * x + 29 * y;
            if (format == QImage::Format_Indexed8) {
                // On an Indexed8 image setPixel takes an index into the table, not a colour, and
                // the remainder keeps it from 0 to 4.
                image.setPixel(x, y, static_cast<uint>((x + y) % 5));
            } else if (format == QImage::Format_Grayscale8) {
                image.scanLine(y)[x] = static_cast<uchar>(v);
            } else {
                image.setPixel(x, y, qRgba(v & 255, (v * 3) & 255, (v * 7) & 255, (v * 5) & 255));
            }
        }
    }
    return image;
}

// Every pixel of two images alike, as 32-bit colours.
void expect_same_pixels(const QImage& got, const QImage& want, const std::string& name) {
    ASSERT_EQ(got.size(), want.size()) << name;
    int wrong = 0;
    for (int y = 0; y < want.height(); ++y) {
        for (int x = 0; x < want.width(); ++x) {
            if (got.pixel(x, y) != want.pixel(x, y) && ++wrong <= 3) {
                ADD_FAILURE() << name << " (" << x << ", " << y << "): " << std::hex
                              << got.pixel(x, y) << " instead of " << want.pixel(x, y);
            }
        }
    }
    EXPECT_EQ(wrong, 0) << name;
}

// A device that takes `room` bytes, then fails every write.
class FullDevice : public QIODevice {
public:
    explicit FullDevice(qint64 room) : room_(room) {}

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // A write that passes the space left is taken in part, and the next one fails. With 18 bytes
    // of room a write of 30 returns 18, so the writer has to handle a short count as well as an
    // error.
    qint64 writeData(const char*, qint64 length) override {
        if (room_ <= 0) return -1;
        const qint64 taken = std::min(room_, length);
        room_ -= taken;
        return taken;
    }

private:
    qint64 room_;
};

TEST_F(QtPlugin, WritesEveryKindOfImageAndReadsItBackWithAStamp) {
    const struct {
        const char* name;
        QImage image;
        QImage::Format read_as;
        uint8_t image_type; // uncompressed
        uint8_t depth;
    } cases[] = {
        {"grey", varied_image(QImage::Format_Grayscale8), QImage::Format_Grayscale8, 3, 8},
        {"rgb32", varied_image(QImage::Format_RGB32), QImage::Format_RGB888, 2, 24},
        {"rgb888", varied_image(QImage::Format_RGB888), QImage::Format_RGB888, 2, 24},
        {"argb32, straight alpha", varied_image(QImage::Format_ARGB32), QImage::Format_ARGB32, 2,
         32},
        {"indexed", varied_image(QImage::Format_Indexed8), QImage::Format_Indexed8, 1, 8},
        {"indexed, table with alpha", varied_image(QImage::Format_Indexed8, true),
         QImage::Format_Indexed8, 1, 8},
    };
    for (const auto& c : cases) {
        // 1 asks for run-length packets, which adds 8 to the image type: grey goes from 3 to 11,
        // true colour from 2 to 10 and indexed from 1 to 9.
        for (const int compression : {0, 1}) {
            const std::string name = std::string(c.name) + (compression ? ", run-length" : "");
            QByteArray bytes;
            QBuffer buffer(&bytes);
            ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
            QImageWriter writer(&buffer, "kvf");
            EXPECT_TRUE(writer.supportsOption(QImageIOHandler::CompressionRatio)) << name;
            writer.setCompression(compression);
            ASSERT_TRUE(writer.write(c.image))
                << name << ": " << writer.errorString().toStdString();
            // Closed so that the same buffer can be opened again for reading, from its start.
            buffer.close();

            // The library reads the file first, so a mistake that the plugin made alike in writing
            // and reading would still show.
            kvf::Reader file =
                kvf::Reader::open_memory(bytes.constData(), static_cast<size_t>(bytes.size()));
            ASSERT_EQ(file.verdict(), KVF_VERDICT_VALID) << name;
            EXPECT_EQ(file.header()->image_type, c.image_type + (compression ? 8 : 0)) << name;
            EXPECT_EQ(file.header()->pixel_depth, c.depth) << name;
            EXPECT_TRUE(file.extended()) << name;
            EXPECT_EQ(file.stamp_size().status, KVF_OK) << name;

            ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
            QImageReader reader(&buffer, "kvf");
            const QImage back = reader.read();
            ASSERT_FALSE(back.isNull()) << name << ": " << reader.errorString().toStdString();
            EXPECT_EQ(back.format(), c.read_as) << name;
            if (c.read_as == QImage::Format_Indexed8) {
                // The whole tables must be equal: five entries, not filled up to 256, with their
                // alpha values kept.
                EXPECT_EQ(back.colorTable(), c.image.colorTable()) << name;
            }
            // The formats may differ, as RGB32 comes back as RGB888. pixel() gives both as opaque
            // 32-bit colours, so they can be compared directly.
            expect_same_pixels(back, c.image, name);
        }
    }
    EXPECT_TRUE(logged.empty()) << logged.front().toStdString();
}

TEST_F(QtPlugin, WritesTheTextsIntoTheFieldsAndByTheFileName) {
    // The image's own texts, and one QImageWriter gives.
    QImage image = varied_image(QImage::Format_RGB32);
    for (const auto& [key, text] : fixture_texts) {
        // The title is left off the image, so it can reach the file only through the writer's
        // setText below.
        if (key != QLatin1String("Title")) image.setText(key, text);
    }
    const QString path = folder.filePath(QStringLiteral("texts.kvf"));
    QImageWriter writer(path);
    writer.setText(QStringLiteral("Title"), fixture_texts.at(QStringLiteral("Title")));
    ASSERT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    QImageReader reader(path);
    const QImage back = reader.read();
    ASSERT_FALSE(back.isNull()) << reader.errorString().toStdString();
    std::map<QString, QString> texts;
    for (const QString& key : back.textKeys()) texts[key] = back.text(key);
    // Comparing whole maps also catches a text that was lost or one that nobody set. "Creation
    // Time" must be here, though a reader leaves it out of its own keys.
    EXPECT_EQ(texts, fixture_texts);

    // Texts longer than their fields are cut at a character's end; comment
    // lines past the fourth are left out.
    QImage long_texts = varied_image(QImage::Format_Grayscale8);
    // After 39 letters the next character takes two bytes in UTF-8. A cut by bytes alone could
    // leave half of it, so the name must end at the 39 letters.
    long_texts.setText(QStringLiteral("Author"),
                       QString(39, QLatin1Char('a')) + QStringLiteral("éé"));
    long_texts.setText(QStringLiteral("Comment"), QStringLiteral("1\n2\n3\n4\n5"));
    long_texts.setText(QStringLiteral("Description"), QString(300, QLatin1Char('d')));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(QImageWriter(&buffer, "kvf").write(long_texts));
    kvf::Reader file =
        kvf::Reader::open_memory(bytes.constData(), static_cast<size_t>(bytes.size()));
    // An ASSERT, because the lines below go through this pointer.
    ASSERT_NE(file.extension(), nullptr);
    EXPECT_EQ(kvf::text(file.extension()->author_name), std::string(39, 'a'));
    // Index 3 is the fourth and last line kept; "5" has no place. Of the 300 letters of the
    // description 255 come back as the image ID.
    EXPECT_EQ(kvf::text(file.extension()->author_comments[3]), "4");
    EXPECT_EQ(file.image_id(), std::string(255, 'd'));
}

TEST_F(QtPlugin, AFailedWriteGivesAnErrorWithTheCause) {
    // With 0 the first write fails; the others fail later on. The 35 pixels of 4 bytes take 140
    // bytes uncompressed, so 100 is too little for them.
    for (const qint64 room : {0, 18, 100}) {
        FullDevice device(room);
        ASSERT_TRUE(device.open(QIODevice::WriteOnly));
        logged.clear();
        QImageWriter writer(&device, "kvf");
        EXPECT_FALSE(writer.write(varied_image(QImage::Format_ARGB32))) << room;
        ASSERT_FALSE(logged.empty()) << room;
        EXPECT_NE(logged.back().toStdString().find("cannot write the KVF file"), std::string::npos)
            << logged.back().toStdString();
    }
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    // Installed before the plugin check, so messages from loading the plugin are caught too; SetUp
    // clears them before the first test.
    qInstallMessageHandler(catch_message);
    // Ends the run before any test, as results from another plugin would prove nothing about this
    // one.
    if (!use_our_plugin_alone(QStringLiteral(KVF_QT_PLUGIN_ROOT))) return 1;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Qt 6 refuses images past 256 MiB itself; the plugin's own limits are
    // what is tested.
    QImageReader::setAllocationLimit(0);
#endif
    return RUN_ALL_TESTS();
}
