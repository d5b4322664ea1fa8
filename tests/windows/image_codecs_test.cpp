// The framework's PNG and JPEG loaders in the Windows build, which run on our own codec layer
// (cmake/windows): every PNG colour type and bit depth, transparency, interlacing, damaged
// streams, writing and reading back, and the editor's own images. Run under Wine.
//
// With "--hash FILE..." the program prints each image's size and a hash of its decoded pixels
// instead, for the comparison with the build machine's PNG library.
#include <gtest/gtest.h>

#include "AssetArchive.h"
#include "EditorResources.h"
#include "pixel_hash.h"

#include <juce_graphics/juce_graphics.h>

#include <zlib.h>

#include <iostream>
#include <vector>

namespace
{

using Bytes = std::vector<unsigned char>;

// Appends v most significant byte first, the order PNG uses for lengths, dimensions and checksums:
// 0x00000102 becomes 0, 0, 1, 2.
void put32(Bytes& b, uint32_t v)
{
    // The shift must be signed: the loop ends when it drops from 0 to -8, which an unsigned
    // counter could never reach.
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(static_cast<unsigned char>(v >> shift));
}

// Appends one PNG chunk: data length, four-letter type, data, checksum. That is 12 bytes more than
// the data, so an IEND without data takes exactly 12. The type must have at least four characters,
// as four are read unconditionally.
void chunk(Bytes& png, const char* type, const Bytes& data)
{
    put32(png, static_cast<uint32_t>(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    // The checksum covers the type and the data but not the length, which is why both are first
    // gathered in body.
    put32(png, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// A PNG of the given raw scanlines (each already led by its filter byte).
Bytes makePng(uint32_t width, uint32_t height, int bitDepth, int colourType, int interlace, const Bytes& scanlines,
              const Bytes& palette = {}, const Bytes& transparency = {})
{
    // The signature takes 8 bytes and the IHDR chunk 25 (12 + 13 of data), so the next chunk
    // starts at byte 33. The damage test and pngSize() rely on these fixed offsets.
    Bytes png { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    Bytes header;
    put32(header, width);
    put32(header, height);
    // The two zeros are the compression and filter methods, the only values PNG defines for them.
    header.insert(header.end(), { static_cast<unsigned char>(bitDepth), static_cast<unsigned char>(colourType), 0, 0,
                                  static_cast<unsigned char>(interlace) });
    chunk(png, "IHDR", header);
    // PNG wants the palette before the transparency table and both before the image data, so these
    // calls must keep their order.
    if (! palette.empty())
        chunk(png, "PLTE", palette);
    if (! transparency.empty())
        chunk(png, "tRNS", transparency);
    // compressBound gives the worst-case size for the buffer. compress2 then overwrites size with
    // the length really used, and the resize cuts off the unused tail, which would otherwise end
    // up inside the IDAT chunk.
    uLongf size = compressBound(static_cast<uLong>(scanlines.size()));
    Bytes compressed(size);
    compress2(compressed.data(), &size, scanlines.data(), static_cast<uLong>(scanlines.size()), 9);
    compressed.resize(size);
    chunk(png, "IDAT", compressed);
    chunk(png, "IEND", {});
    return png;
}

// Goes through the framework's general loader, which picks the format from the leading bytes; a
// stream it cannot decode shows up as an invalid image.
juce::Image decode(const Bytes& bytes)
{
    return juce::ImageFileFormat::loadFrom(bytes.data(), bytes.size());
}

// An expected colour, not premultiplied, with each part from 0 to 255.
struct Rgba
{
    int r, g, b, a;
};

// Compares the image with expected, which lists the pixels row by row and must hold width * height
// of them, since the index is not checked. A failed ASSERT leaves only this helper; the calling
// test goes on.
void expectPixels(const juce::Image& image, int width, int height, const std::vector<Rgba>& expected)
{
    ASSERT_TRUE(image.isValid());
    ASSERT_EQ(image.getWidth(), width);
    ASSERT_EQ(image.getHeight(), height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto want = expected[static_cast<size_t>(y * width + x)];
            const auto got = image.getPixelAt(x, y);
            EXPECT_EQ(got.getAlpha(), want.a) << "alpha at " << x << "," << y;
            // A translucent pixel is stored premultiplied, so its colour comes back within a step.
            const int tolerance = want.a == 255 ? 0 : (want.a == 0 ? 255 : 2);
            // With a tolerance of 255 a fully clear pixel passes with any colour: premultiplying
            // by alpha 0 has wiped it out. Opaque pixels must match exactly.
            EXPECT_NEAR(got.getRed(), want.r, tolerance) << "red at " << x << "," << y;
            EXPECT_NEAR(got.getGreen(), want.g, tolerance) << "green at " << x << "," << y;
            EXPECT_NEAR(got.getBlue(), want.b, tolerance) << "blue at " << x << "," << y;
        }
}

// One row of the decoding table: the arguments for makePng(), then what the decoded image must
// look like. The cases are filled in by position, so the field order matters.
struct PngCase
{
    const char* name;
    uint32_t width, height;
    int bitDepth, colourType, interlace;
    // The transparency bytes depend on the colour type: one alpha per palette entry for type 3, or
    // one 16-bit value per channel, high byte first, for the colour key of type 2.
    Bytes scanlines, palette, transparency;
    // Also true for palette and RGB images whose only transparency comes from a tRNS chunk.
    bool hasAlpha;
    std::vector<Rgba> pixels;
};

// The filter case, traced: Sub adds the pixel to the left, so 5 after 10 gives 15. Up adds the
// pixel above modulo 256, so 1 under 10 gives 11 and 250 under 15 gives 265 - 256 = 9.
std::vector<PngCase> pngCases()
{
    // Packed samples start at the high bits: 0xa0 is 1, 0, 1, 0 and 0x1b is palette entries 0, 1,
    // 2, 3. Entry 3 lies past the three-byte transparency table and so stays opaque. In the
    // interlaced case passes 2 and 3 hold no pixels of a 3 x 3 image, so they have no filter byte
    // either.
    std::vector<PngCase> cases;
    // RGBA, 8 bits: opaque, translucent and clear pixels.
    cases.push_back({ "rgba8", 3, 1, 8, 6, 0, { 0, 255, 0, 0, 255, 10, 200, 30, 128, 1, 2, 3, 0 }, {}, {}, true,
                      { { 255, 0, 0, 255 }, { 10, 200, 30, 128 }, { 0, 0, 0, 0 } } });
    // RGB, 8 bits, two rows with the Sub and Up filters.
    cases.push_back({ "rgb8-filters", 2, 2, 8, 2, 0, { 1, 10, 20, 30, 5, 5, 5, 2, 1, 1, 1, 250, 250, 250 }, {}, {}, false,
                      { { 10, 20, 30, 255 }, { 15, 25, 35, 255 }, { 11, 21, 31, 255 }, { 9, 19, 29, 255 } } });
    // Grey, 8 bits.
    cases.push_back({ "grey8", 2, 1, 8, 0, 0, { 0, 0, 200 }, {}, {}, false, { { 0, 0, 0, 255 }, { 200, 200, 200, 255 } } });
    // Grey with alpha, 8 bits.
    cases.push_back({ "grey-alpha8", 2, 1, 8, 4, 0, { 0, 90, 255, 40, 64 }, {}, {}, true,
                      { { 90, 90, 90, 255 }, { 40, 40, 40, 64 } } });
    // Grey, 1 bit: scaled to 0 and 255.
    cases.push_back({ "grey1", 4, 1, 1, 0, 0, { 0, 0xa0 }, {}, {}, false,
                      { { 255, 255, 255, 255 }, { 0, 0, 0, 255 }, { 255, 255, 255, 255 }, { 0, 0, 0, 255 } } });
    // Palette, 2 bits, with a transparency table: entry 1 half transparent, entry 2 clear.
    cases.push_back({ "palette2-trns", 4, 1, 2, 3, 0, { 0, 0x1b }, { 255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9 },
                      { 255, 128, 0 }, true,
                      { { 255, 0, 0, 255 }, { 0, 255, 0, 128 }, { 0, 0, 0, 0 }, { 9, 9, 9, 255 } } });
    // RGB, 16 bits: each sample's high byte.
    cases.push_back({ "rgb16", 1, 1, 16, 2, 0, { 0, 0x12, 0x34, 0xab, 0xcd, 0xff, 0x00 }, {}, {}, false,
                      { { 0x12, 0xab, 0xff, 255 } } });
    // RGB with a tRNS colour key: the keyed colour becomes clear.
    cases.push_back({ "rgb8-colour-key", 2, 1, 8, 2, 0, { 0, 1, 2, 3, 7, 8, 9 }, {}, { 0, 7, 0, 8, 0, 9 }, true,
                      { { 1, 2, 3, 255 }, { 0, 0, 0, 0 } } });
    // Interlaced (Adam7) grey 8 bits, 3 x 3: passes 1 (0,0), 4 (2,0), 5 (0,2),(2,2), 6 (1,0),(1,2),
    // 7 the middle row.
    cases.push_back({ "grey8-interlaced", 3, 3, 8, 0, 1,
                      { 0, 10, 0, 30, 0, 70, 90, 0, 20, 0, 80, 0, 40, 50, 60 }, {}, {}, false,
                      { { 10, 10, 10, 255 }, { 20, 20, 20, 255 }, { 30, 30, 30, 255 },
                        { 40, 40, 40, 255 }, { 50, 50, 50, 255 }, { 60, 60, 60, 255 },
                        { 70, 70, 70, 255 }, { 80, 80, 80, 255 }, { 90, 90, 90, 255 } } });
    return cases;
}

// The parameterised tests run under the suite name ColourTypesAndDepths/PngDecoding, so the plain
// TEST further down can use PngDecoding as its own suite.
class PngDecoding : public ::testing::TestWithParam<PngCase>
{
};

juce::Image decodeResource(EmbeddedResource r)
{
    return juce::ImageFileFormat::loadFrom(r.data, r.size);
}

// Width and height from the header of a PNG stream.
std::pair<int, int> pngSize(const void* data)
{
    // Width and height follow the 8-byte signature and the length and type of IHDR (4 bytes each),
    // hence offsets 16 and 20. Nothing is checked here: the caller must pass at least 24 bytes.
    const auto* b = static_cast<const unsigned char*>(data);
    // Joins four bytes, high byte first: 0, 0, 1, 44 gives 300.
    const auto at = [b](int i) { return (int(b[i]) << 24) | (int(b[i + 1]) << 16) | (int(b[i + 2]) << 8) | int(b[i + 3]); };
    return { at(16), at(20) };
}

} // namespace

TEST_P(PngDecoding, GivesTheStoredPixelsAsEightBitRgba)
{
    const auto& c = GetParam();
    const auto image = decode(makePng(c.width, c.height, c.bitDepth, c.colourType, c.interlace, c.scanlines, c.palette,
                                      c.transparency));
    expectPixels(image, static_cast<int>(c.width), static_cast<int>(c.height), c.pixels);
    // Checked apart from the pixels, because an opaque picture decoded into an ARGB image would
    // still pass the pixel comparison.
    EXPECT_EQ(image.hasAlphaChannel(), c.hasAlpha);
}

INSTANTIATE_TEST_SUITE_P(ColourTypesAndDepths, PngDecoding, ::testing::ValuesIn(pngCases()),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in
                             // parameter names, so "rgb8-filters" becomes "rgb8_filters". Names
                             // must stay unique after the replacement.
                             std::string name = info.param.name;
                             for (auto& ch : name)
                                 if (ch == '-')
                                     ch = '_';
                             return name;
                         });

TEST(PngDecoding, DamagedStreamsGiveANullImage)
{
   #if ! JUCE_WINDOWS
    // The framework's error handler sets a jump point and returns, so the system's PNG library
    // then jumps into a finished call: a damaged PNG ends the process. The Windows layer returns
    // to the framework's own jump point instead.
    GTEST_SKIP() << "the framework's PNG error handler cannot return from the system's library";
   #endif
    // The undamaged stream has to decode first; otherwise the null images below would prove
    // nothing.
    const auto good = makePng(2, 1, 8, 2, 0, { 0, 1, 2, 3, 4, 5, 6 });
    ASSERT_TRUE(decode(good).isValid());

    std::vector<std::pair<const char*, Bytes>> damaged;
    // The cuts leave the signature alone, half of IHDR, everything up to the image data,
    // everything but IEND, and everything but the last checksum byte. The last two still hold all
    // pixels, yet must be refused.
    for (size_t length : { size_t(8), size_t(20), size_t(33), good.size() - 12, good.size() - 1 })
        damaged.push_back({ "cut short", Bytes(good.begin(), good.begin() + static_cast<long>(length)) });
    Bytes badData = good;
    // The IDAT data begins at byte 41 (33 + length + type). The chunk's checksum is not
    // recomputed, so it no longer matches either.
    badData[45] ^= 0xff; // inside the compressed data
    damaged.push_back({ "damaged data", badData });
    Bytes hugeChunk = good;
    // The high byte of the length turns a few bytes into more than two billion, far past the end
    // of the stream.
    hugeChunk[33] = 0x7f; // the IDAT length
    damaged.push_back({ "chunk longer than the stream", hugeChunk });
    // Signature and IHDR only, closed by a valid IEND: every chunk is intact, but there are no
    // pixels.
    Bytes noImage(good.begin(), good.begin() + 33);
    chunk(noImage, "IEND", {});
    damaged.push_back({ "no image data", noImage });

    // The byte count in the message tells the five "cut short" streams apart.
    for (const auto& [what, bytes] : damaged)
        EXPECT_FALSE(decode(bytes).isValid()) << what << " (" << bytes.size() << " bytes)";
}

TEST(PngEncoding, WrittenImagesReadBackWithTheirPixels)
{
    for (auto format : { juce::Image::RGB, juce::Image::ARGB })
    {
        juce::Image image(format, 37, 11, true);
        // Red reaches 252 and green 230 without wrapping, while blue wraps (36 * 10 = 360 gives
        // 104). In the ARGB round alpha falls from 255 in the first column to 219 in the last.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                image.setPixelAt(x, y, juce::Colour(static_cast<juce::uint8>(x * 7), static_cast<juce::uint8>(y * 23),
                                                    static_cast<juce::uint8>((x * y) & 0xff),
                                                    static_cast<juce::uint8>(format == juce::Image::ARGB ? 255 - x : 255)));
        juce::MemoryOutputStream out;
        juce::PNGImageFormat png;
        ASSERT_TRUE(png.writeImageToStream(image, out));
        const auto back = juce::ImageFileFormat::loadFrom(out.getData(), out.getDataSize());
        ASSERT_TRUE(back.isValid());
        EXPECT_EQ(back.hasAlphaChannel(), format == juce::Image::ARGB);
        // Only the opaque format is compared by hash, which allows no rounding differences.
        if (format == juce::Image::RGB)
            EXPECT_EQ(tavrin::images::pixelHash(back), tavrin::images::pixelHash(image));
        // Translucent pixels are stored premultiplied and written unpremultiplied: within a step.
        std::vector<Rgba> expected;
        // The expected colours are read from the image rather than recomputed from the formula, so
        // the rounding from storing them premultiplied is already included.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt(x, y);
                expected.push_back({ c.getRed(), c.getGreen(), c.getBlue(), c.getAlpha() });
            }
        expectPixels(back, image.getWidth(), image.getHeight(), expected);
    }
}

TEST(JpegCoding, WrittenImagesReadBackCloseAndDamagedOnesGiveANullImage)
{
    // Smooth ramps and a constant blue suit JPEG's lossy coding, which keeps the error limits
    // below tight.
    juce::Image image(juce::Image::RGB, 64, 48, true);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            image.setPixelAt(x, y, juce::Colour(static_cast<juce::uint8>(x * 4), static_cast<juce::uint8>(y * 5), 128));
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality(0.95f);
    ASSERT_TRUE(jpeg.writeImageToStream(image, out));
    // Also guarantees that the 40 bytes copied for the damaged stream exist.
    ASSERT_GT(out.getDataSize(), 100u);

    const auto back = juce::ImageFileFormat::loadFrom(out.getData(), out.getDataSize());
    ASSERT_TRUE(back.isValid());
    ASSERT_EQ(back.getWidth(), 64);
    ASSERT_EQ(back.getHeight(), 48);
    double total = 0.0;
    int worst = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
        {
            const auto a = image.getPixelAt(x, y), b = back.getPixelAt(x, y);
            for (int d : { a.getRed() - b.getRed(), a.getGreen() - b.getGreen(), a.getBlue() - b.getBlue() })
            {
                total += std::abs(d);
                worst = std::max(worst, std::abs(d));
            }
        }
    // The mean is taken over 9216 channel values (64 * 48 * 3); the separate limit on the worst
    // one catches a local fault that the mean would hide.
    EXPECT_LT(total / (64 * 48 * 3), 2.0);
    EXPECT_LE(worst, 16);

    const auto* bytes = static_cast<const unsigned char*>(out.getData());
    // Keeps the start of the file, so it is still recognised as JPEG, and replaces the rest with
    // zeros up to 64 bytes: the decoder has to fail in the middle of its work.
    Bytes cut(bytes, bytes + 40);
    cut.resize(64, 0);
    EXPECT_FALSE(juce::ImageFileFormat::loadFrom(cut.data(), cut.size()).isValid());
}

TEST(EditorImages, TheEmbeddedPicturesDecodeAtTheirStoredSizes)
{
    for (auto resource : { editorResources::studioLogoPng(), editorResources::tubeIdlePng(), editorResources::tubeLitPng() })
    {
        ASSERT_FALSE(resource.isEmpty());
        const auto image = decodeResource(resource);
        ASSERT_TRUE(image.isValid());
        // The expected size comes from the stream's own header, so a replaced picture needs no
        // change here.
        const auto [width, height] = pngSize(resource.data);
        EXPECT_EQ(image.getWidth(), width);
        EXPECT_EQ(image.getHeight(), height);
    }

    // The panel photograph, through the editor's own archive reader.
    const auto zipBytes = editorResources::rackZip();
    // The false means the stream does not copy the bytes. The zip file in turn only refers to the
    // stream, so the stream must be declared first and outlive it.
    juce::MemoryInputStream zipStream(zipBytes.data, zipBytes.size, false);
    juce::ZipFile zip(zipStream);
    const int entry = zip.getIndexOfFileName("native/base-gold-zh.png");
    ASSERT_GE(entry, 0);
    juce::MemoryBlock stored;
    // The caller owns the entry's stream; the temporary unique_ptr deletes it at the end of this
    // statement.
    std::unique_ptr<juce::InputStream>(zip.createStreamForEntry(entry))->readIntoMemoryBlock(stored);
    ASSERT_GT(stored.getSize(), 24u);
    const auto [width, height] = pngSize(stored.getData());

    // Loads the same entry by the same name, so its size can be checked against the header read
    // directly from the zip.
    AssetArchive archive;
    const auto panel = archive.loadPanelImage("native/base-gold-zh.png");
    ASSERT_TRUE(panel.isValid());
    EXPECT_EQ(panel.getWidth(), width);
    EXPECT_EQ(panel.getHeight(), height);
}

int main(int argc, char** argv)
{
    // Must live through both modes, as each of them uses the framework.
    juce::ScopedJuceInitialiser_GUI framework;
    if (argc > 1 && juce::String(argv[1]) == "--hash")
    {
        // Prints one line per file in argument order, failed ones included, so the output stays
        // aligned with the arguments. The exit code is 1 if at least one image did not decode.
        int failures = 0;
        for (int i = 2; i < argc; ++i)
        {
            const auto image = juce::ImageFileFormat::loadFrom(juce::File(juce::CharPointer_UTF8(argv[i])));
            failures += image.isValid() ? 0 : 1;
            std::cout << tavrin::images::describeImage(image) << "\n";
        }
        return failures == 0 ? 0 : 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
