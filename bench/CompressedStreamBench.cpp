// Decompressing a synthetic scene of about 50 MB: through TCompressedInputStream, reading it back field by
// field with the typed readers as the scene reader does, beside one-shot zlib uncompress and libdeflate
// into a buffer of the known size. The difference is the cost of the ring buffer, the piecewise inflate
// and the typed reads. Each side checks its result before its time counts: the stream's checksum against
// the same reads over the plain bytes, the peers' output byte for byte against the plain bytes.
#include "core/streams/TCompressedInputStream.h"
#include "core/streams/TCompressedOutputStream.h"
#include "core/streams/TMemoryStream.h"
#include "core/text/TString.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// One entity record: kind, handle, a transform, a name, a few properties and a voxel volume with runs of
// palette indices, as a level's bodies and shapes look.
const int voxelBytes = 4096;
const int recordCount = 11500;

struct Scene
{
    Bytes plain;
    Bytes zlibFinished;  // compress2, the input of the one-shot peers
    Bytes ownFormat;     // what the system's own writer makes: sync flush per piece, never finished
};

void append(Bytes& out, const void* data, size_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

Scene makeScene()
{
    Scene scene;
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    Bytes voxels(voxelBytes);
    for (int r = 0; r < recordCount; r++) {
        const int8_t kind = static_cast<int8_t>(1 + r % 12);
        const uint32_t handle = static_cast<uint32_t>(r + 1);
        append(scene.plain, &kind, 1);
        append(scene.plain, &handle, 4);
        for (int i = 0; i < 7; i++) {
            const float value = static_cast<float>(next() % 10000) * 0.01f;
            append(scene.plain, &value, 4);
        }
        const char* names[] = {"body", "shape", "light", "wheel"};
        append(scene.plain, names[r % 4], std::strlen(names[r % 4]) + 1);
        for (int i = 0; i < 16; i++) {
            const uint32_t property = next() % 64;
            append(scene.plain, &property, 4);
        }
        const int32_t size = voxelBytes;
        append(scene.plain, &size, 4);
        for (int i = 0; i < voxelBytes;) {
            const int run = 1 + static_cast<int>(next() % 40);
            const uint8_t index = static_cast<uint8_t>(next() % 8 == 0 ? 0 : next() % 255 + 1);
            for (int k = 0; k < run && i < voxelBytes; k++)
                voxels[i++] = index;
        }
        append(scene.plain, voxels.data(), voxels.size());
    }

    scene.zlibFinished.resize(compressBound(scene.plain.size()));
    uLongf finishedSize = scene.zlibFinished.size();
    compress2(scene.zlibFinished.data(), &finishedSize, scene.plain.data(), scene.plain.size(), 6);
    scene.zlibFinished.resize(finishedSize);

    TMemoryStream target;
    {
        TCompressedOutputStream stream(&target, 6);
        stream.writeData(scene.plain.data(), scene.plain.size());
        stream.flushPending();
    }
    scene.ownFormat.assign(target.data(), target.data() + target.size());
    return scene;
}

const Scene& scene()
{
    static const Scene made = makeScene();
    return made;
}

// Reads every record with the typed readers; returns a checksum so nothing is optimised away.
uint64_t readScene(TInputStream& stream, Bytes& voxels)
{
    uint64_t sum = 0;
    for (int r = 0; r < recordCount; r++) {
        sum += static_cast<uint64_t>(stream.readInt8());
        sum += stream.readUint32();
        for (int i = 0; i < 7; i++)
            sum += static_cast<uint64_t>(stream.readFloat32());
        sum += static_cast<uint64_t>(stream.readString().length());
        for (int i = 0; i < 16; i++)
            sum += stream.readUint32();
        const int32_t size = stream.readInt32();
        stream.readData(voxels.data(), static_cast<uint64_t>(size));
        sum += voxels[static_cast<size_t>(size) - 1];
    }
    return stream.error() ? 0 : sum;
}

// The checksum of the same typed reads over the uncompressed bytes.
uint64_t plainSum()
{
    static const uint64_t sum = [] {
        TMemoryStream plain;
        plain.writeData(scene().plain.data(), scene().plain.size());
        Bytes voxels(voxelBytes);
        return readScene(plain, voxels);
    }();
    return sum;
}

bool samePlainBytes(benchmark::State& state, const Bytes& out)
{
    if (out == scene().plain)
        return true;
    state.SkipWithError("the output differs from the plain bytes");
    return false;
}

void streamWithTypedReads(benchmark::State& state, const Bytes& compressed)
{
    Bytes voxels(voxelBytes);
    TMemoryStream source;
    source.writeData(compressed.data(), compressed.size());
    uint64_t sum = 0;
    for (auto _ : state) {
        source.setReadPosition(0);
        TCompressedInputStream stream(&source, static_cast<int64_t>(compressed.size()));
        sum = readScene(stream, voxels);
        benchmark::DoNotOptimize(sum);
    }
    if (sum == 0 || sum != plainSum()) {
        state.SkipWithError("the scene did not read back as written");
        return;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * scene().plain.size()));
}

void BM_CompressedStreamTypedReads(benchmark::State& state)
{
    streamWithTypedReads(state, scene().zlibFinished);
}

void BM_CompressedStreamTypedReadsOwnFormat(benchmark::State& state)
{
    streamWithTypedReads(state, scene().ownFormat);
}

void BM_ZlibUncompressOneShot(benchmark::State& state)
{
    Bytes out(scene().plain.size());
    for (auto _ : state) {
        uLongf size = out.size();
        if (uncompress(out.data(), &size, scene().zlibFinished.data(), scene().zlibFinished.size()) != Z_OK)
            state.SkipWithError("uncompress failed");
        benchmark::DoNotOptimize(out.data());
    }
    if (!samePlainBytes(state, out))
        return;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

// The same one-shot inflate over the bytes the system's own writer makes (which uncompress refuses, as
// the stream never ends): this separates the cost of the format's flush per piece from the stream's own.
void BM_ZlibInflateOneShotOwnFormat(benchmark::State& state)
{
    Bytes out(scene().plain.size());
    for (auto _ : state) {
        z_stream z = {};
        inflateInit(&z);
        z.next_in = const_cast<uint8_t*>(scene().ownFormat.data());
        z.avail_in = static_cast<uInt>(scene().ownFormat.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        inflate(&z, Z_SYNC_FLUSH);
        if (z.total_out != out.size())
            state.SkipWithError("inflate failed");
        inflateEnd(&z);
        benchmark::DoNotOptimize(out.data());
    }
    if (!samePlainBytes(state, out))
        return;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

void BM_LibdeflateOneShot(benchmark::State& state)
{
    Bytes out(scene().plain.size());
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        size_t size = 0;
        if (libdeflate_zlib_decompress(decompressor, scene().zlibFinished.data(), scene().zlibFinished.size(),
                                       out.data(), out.size(), &size) != LIBDEFLATE_SUCCESS)
            state.SkipWithError("libdeflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    libdeflate_free_decompressor(decompressor);
    if (!samePlainBytes(state, out))
        return;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

}

BENCHMARK(BM_CompressedStreamTypedReads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompressedStreamTypedReadsOwnFormat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibUncompressOneShot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflateOneShotOwnFormat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibdeflateOneShot)->Unit(benchmark::kMillisecond);
