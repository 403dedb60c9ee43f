// tests/tools/TextureGeneratorTest.cpp
// The renderer's generated textures: every file is written and reads back at its size, the particle
// atlas keeps each puff inside the tile the particle mesh addresses, and the blue noise is a permutation
// of levels spread apart as blue noise should be.
#include "tools/TextureGenerator.h"

#include "core/streams/TFileInputStream.h"
#include "core/text/TString.h"
#include "graphics/TJpegReader.h"
#include "graphics/TPngReader.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(TextureGenerator, writesEveryFileAtItsSize)
{
    struct Expected
    {
        const char* name;
        int width, height, channels;
    };
    const Expected files[] = {
        {"bluenoise512rgb.png", 512, 512, 3}, {"perlin.png", 256, 256, 3},
        {"foam.png", 256, 256, 3},            {"window.png", 256, 256, 4},
        {"window_normal.png", 256, 256, 3},   {"particles.png", 512, 512, 4},
        {"particles_normal.png", 512, 512, 3}, {"boundary.png", 128, 128, 4},
        {"albedo.png", 1024, 1024, 3},        {"normal.png", 1024, 1024, 3},
        {"glare.png", 128, 128, 4},           {"lensdirt.jpg", 512, 256, 3},
        {"cursor.png", 16, 16, 4},            {"sliderknob.png", 24, 40, 4},
    };
    ASSERT_EQ(rendererTextureCount(), int(std::size(files)));
    TempFolder folder;
    const std::string gfx = folder / "gfx";
    ASSERT_TRUE(writeRendererTextures(gfx.c_str()));
    for (const Expected& file : files) {
        SCOPED_TRACE(file.name);
        const std::string path = gfx + "/" + file.name;
        TFileInputStream in(path.c_str());
        ASSERT_TRUE(in.isOpen());
        int width = 0, height = 0, channels = 0;
        if (std::strstr(file.name, ".jpg")) {
            TJpegReader reader;
            ASSERT_TRUE(TJpegReader::create(reader, in, in.size(), false, path.c_str()));
            width = reader.getWidth();
            height = reader.getHeight();
            channels = 3;
        } else {
            TPngReader reader;
            ASSERT_TRUE(TPngReader::create(reader, in, in.size(), true, path.c_str()));
            width = reader.getWidth();
            height = reader.getHeight();
            channels = reader.hasAlpha() ? 4 : 3;
        }
        EXPECT_EQ(width, file.width);
        EXPECT_EQ(height, file.height);
        EXPECT_EQ(channels, file.channels);
    }
    // The same images on every run.
    EXPECT_EQ(makeRendererTexture("glare.png").pixels, makeRendererTexture("glare.png").pixels);
    EXPECT_EQ(makeRendererTexture("nothing.png").width, 0);
}

// Tile t is column t mod 4, row t / 4 from the top of the file (the particle mesh's texture coordinates,
// loaded without flipping): covering near its centre, clear along its edges so that no puff bleeds into a
// neighbour, even through mipmaps. The particle program reads the coverage from red.
TEST(TextureGenerator, particleTilesStayInsideTheirCells)
{
    const GeneratedImage atlas = makeRendererTexture("particles.png");
    ASSERT_EQ(atlas.width, 512);
    const int cell = atlas.width / 4;
    for (int tile = 0; tile < 16; tile++) {
        SCOPED_TRACE(tile);
        const int left = (tile % 4) * cell;
        const int top = (tile / 4) * cell;
        EXPECT_GT(atlas.at(left + cell / 2, top + cell / 2)[0], 128);
        int edgeCoverage = 0;
        for (int i = 0; i < cell; i++) {
            for (int margin = 0; margin < 8; margin++) {
                edgeCoverage = std::max({edgeCoverage, int(atlas.at(left + i, top + margin)[0]),
                                      int(atlas.at(left + i, top + cell - 1 - margin)[0]),
                                      int(atlas.at(left + margin, top + i)[0]),
                                      int(atlas.at(left + cell - 1 - margin, top + i)[0])});
            }
        }
        EXPECT_EQ(edgeCoverage, 0);
    }
}

TEST(TextureGenerator, blueNoiseIsEvenAndSpreadApart)
{
    const GeneratedImage noise = makeRendererTexture("bluenoise512rgb.png");
    ASSERT_EQ(noise.channels, 3);
    for (int c = 0; c < 3; c++) {
        SCOPED_TRACE(c);
        // Every level equally often: each 64 x 64 tile is a permutation of ranks.
        std::vector<int> histogram(256, 0);
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++)
                histogram[noise.at(x, y)[c]]++;
        for (int level = 0; level < 256; level++)
            ASSERT_EQ(histogram[size_t(level)], 16) << "level " << level;
        // Neighbours differ more than in white noise (where the mean difference is a third of the range):
        // blue noise has little energy at low frequencies.
        double difference = 0.0;
        int pairs = 0;
        for (int y = 0; y < noise.height; y++) {
            for (int x = 0; x + 1 < noise.width; x++) {
                difference += std::abs(int(noise.at(x, y)[c]) - int(noise.at(x + 1, y)[c]));
                pairs++;
            }
        }
        EXPECT_GT(difference / pairs, 255.0 / 3.0 * 1.15);
    }
    // The channels are independent patterns.
    int same = 0;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
            same += noise.at(x, y)[0] == noise.at(x, y)[1];
    EXPECT_LT(same, 64);
}

} // namespace
