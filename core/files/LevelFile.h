// core/files/LevelFile.h
// The one way the game reads a file a level names or holds: its XML and templates, prefabs, every script
// (level, interface, screen and voxel scripts), .vox models, fonts, sky maps, recorded paths, scene files
// and quick saves, characters, meshes, images (sprites, interface images, those voxel scripts read),
// sounds and streamed music. Levels come as downloads, so each of these files is outside data: its kind
// says the largest size a sane file of that kind has, a longer file is refused from its size before a byte
// of it is read (one line naming the file, its size and the bound), and a file that is taken is read once,
// never more than the size it had when it was opened. The readers of images and sounds then judge the
// file from its first bytes (graphics/TImageLoad.h, audioengine/TAudioMixer.h) before the rest is read.
// The game's tests see every file the process opens where the C library is entered, whoever opens it, and
// fail on a level's file opened outside this reader (tests/game/FileOpenWatch.h); tools/file-reads.py is a
// quicker lint of the sources for the same, which names can fool.
// Threads: one user at a time; different files may be read on different threads.
#pragma once
#include "core/streams/EncryptedFileInputStream.h"
#include "core/streams/TFileInputStream.h"
#include "core/streams/TInputStream.h"
#include "core/streams/TMemoryStream.h"
#include "core/text/TString.h"

#include <cstdint>

class LevelAccount;

enum class LevelFileKind : int
{
    LevelXml,   // a level's XML and its "templates.xml"
    Prefab,     // a prefab's XML, the editor's clipboard
    Script,     // level, interface, screen and voxel scripts
    VoxModel,   // ".vox" models (their chunks have bounds of their own, voxel/VoxFile.h)
    Font,       // TrueType fonts
    SkyMap,     // DDS sky cube maps
    PathFile,   // recorded paths ("path-<name>.pth")
    SceneFile,  // a level's scene file ("bin/<mission>.bin") and the quick save
    Character,  // skinned characters (".chr")
    Mesh,       // OBJ meshes
    Image,      // PNG and JPEG images: sprites, interface images, the images voxel scripts read
    Sound,      // WAV and Ogg Vorbis sounds decoded whole: sounds, banks and loops
    Music,      // Ogg Vorbis streamed as it plays: music and ambience
    Count
};

struct LevelFileRule
{
    const char* name;       // the kind as the refusal line names it: "a script"
    int64_t maxBytes;       // the largest file of the kind that is read
    bool scrambledTwin;     // a missing file is looked for as its scrambled twin ("x.dds.bve")
};
const LevelFileRule& levelFileRule(LevelFileKind kind);

class LevelFile final : public TInputStream
{
public:
    LevelFile() = default;
    ~LevelFile() override = default;

    // Opens path as a file of kind (or its scrambled twin, for the kinds that have one, when only the twin
    // exists). False, with nothing printed, when no regular file is there: the caller says what was
    // missing. False after one printed line ("Error: Refused <path>: the file holds 1900.0 MB, more than a
    // script may (4.0 MB)") when the file is longer than its kind's bound: nothing of it was read. A file
    // open before is closed first.
    bool open(LevelFileKind kind, const TString& path);
    // Whether open would find a file of kind at path (the plain file, or its twin for the kinds that have
    // one), whatever its size: for a level that names now a file it reads only later. Nothing is opened.
    static bool exists(LevelFileKind kind, const TString& path);
    void close();
    bool isOpen() const { return mIn != nullptr; }
    // The last open failed on the kind's bound; refusal() is its line without the "Error: " and the end.
    bool refused() const { return mRefusal.length() > 0; }
    const TString& refusal() const { return mRefusal; }
    // The file that is open is the scrambled twin (the plain file was missing).
    bool scrambled() const { return mIn == &mTwin; }
    // Goes back to the file's start (a seek in a plain file; the twin, which unscrambles by position, is
    // opened again). False when nothing is open or the file no longer opens.
    bool rewind();
    // The file's length when it was opened; reads stop there whatever the file holds by then.
    int64_t size() const { return mSize; }
    const TString& path() const { return mPath; }
    // The bytes left to read.
    int64_t remaining() const { return mSize - mPosition; }
    // Skips count bytes without reading them (a seek in a plain file); false when fewer remain.
    bool skipBytes(uint64_t count);

    bool eof() override;
    bool read(void* buffer, uint64_t size) override;
    uint64_t readAvailable(void* buffer, uint64_t size) override;

private:
    TFileInputStream mPlain;
    EncryptedFileInputStream mTwin;
    TInputStream* mIn = nullptr;  // mPlain or mTwin while open
    TString mPath;
    TString mRefusal;
    int64_t mSize = 0;
    int64_t mPosition = 0;
};

// The bytes of a level file read whole, with what they cost the level's account while they are held.
class LevelFileBytes
{
public:
    LevelFileBytes() = default;
    // Gives the charge back (release).
    ~LevelFileBytes();
    LevelFileBytes(const LevelFileBytes&) = delete;
    LevelFileBytes& operator=(const LevelFileBytes&) = delete;

    const uint8_t* data() const { return mBytes.data(); }
    uint64_t size() const { return mBytes.size(); }
    TMemoryStream& stream() { return mBytes; }
    // Frees the bytes and gives their charge back to the account, while the level it was charged under
    // still runs (a charge never goes to the next level's total).
    void release();

private:
    friend bool readLevelFile(LevelFileKind, const TString&, LevelFileBytes&, LevelAccount*);
    TMemoryStream mBytes;
    LevelAccount* mAccount = nullptr;
    int64_t mSerial = -1;
    int64_t mCharged = 0;
};

// Reads the whole file of kind at path into out, once (opened as LevelFile::open does), after release of
// what out held. When account is given the bytes are charged to it (held as files) until out releases
// them, and a file the account cannot take is not read (the account's line). False, with out empty: when
// the file is missing (nothing printed), refused by its bound or the account (their line), or cannot be
// read whole (a line naming it).
bool readLevelFile(LevelFileKind kind, const TString& path, LevelFileBytes& out, LevelAccount* account = nullptr);
