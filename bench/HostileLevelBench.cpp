// Hostile levels in the whole game: the first level with one more script of the kind a downloaded level
// could carry (a loop over a costly function, writes without end, a thousand explosions a tick), played in
// the real application in a window for a number of passes of the main loop. What each case costs the
// player: the worst pass, the worst from the fifth pass in play on (the level's load left out), the
// process's peak memory, and what the user folder holds afterwards (its files and bytes, whether
// "savegame.xml" still loads with the progress stored before and whether "options.xml" keeps the options
// set before), whether the net stopped the level and whether the run ended at the menu; beside the worst
// pass's processor time of the whole process, the worst level part the time net counted (the main thread's
// and the workers' time in the level's tasks). The figures are counters; run each case in a process of its
// own for its peak memory:
//   for c in $(build/bench/bench/bench_HostileLevel --benchmark_list_tests); do
//     xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench/bench_HostileLevel --benchmark_filter="^$c\$"
//   done
// The game runs at quality 1 and a quarter render scale, as a player without a GPU driver would set it (a
// few cases at the game's default options, usesDefaultOptions), and the level is started from the menu.
#include "core/data/Registry.h"
#include "core/streams/TFileOutputStream.h"
#include "core/system/TTimer.h"
#include "core/text/TString.h"
#include "game/Application.h"
#include "game/Game.h"
#include "game/Scene.h"
#include "graphics/TPngWriter.h"
#include "platform/Device.h"
#include "platform/VideoSystem.h"
#include "render/DrawBudget.h"
#include "render/Renderer.h"
#include "render/VisibleLists.h"
#include "tests/support/CrescentOutline.h"
#include "tests/support/GameTestAccess.h"
#include "tests/support/VoxFiles.h"
#include "tools/VoxWriter.h"
#include "tools/VorbisEncoder.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The processor time of every thread of this process so far (the renderer's rasterising threads too).
double processSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

const char* const EveryKindScript =
    "function init() s=LoadSprite('m1.png') end "
    "function tick() local t=GetCameraTransform() local f=Transform(TransformToParentPoint(t,Vec(0,0,-1)),t.rot) "
    "for i=1,10000 do DrawSprite(s,f,100,100,1,1,1,1) end "
    "for i=1,300 do SpawnParticle('smoke',t.pos,Vec(0,0,0),20,10) end "
    "for _,b in ipairs(FindBodies('pile',true)) do DrawBodyOutline(b,1,1,1,1) end end";

struct HostileCase
{
    const char* name;
    const char* script; // data/script/hostile.lua
    const char* ui;     // data/ui/hostile.lua, for a case that starts a custom interface; may be null
    int copies = 1;     // <script> elements naming hostile.lua
};

const HostileCase Cases[] = {
    // The level as it is, for the ordinary pass the others are compared with.
    {"plain", "function tick() end", nullptr},
    {"raycast", "function tick() for i=1,1e9 do Raycast(Vec(0,1,8),Vec(0,0,-1),1e20) end end", nullptr},
    {"spherecast", "function tick() for i=1,1e9 do Raycast(Vec(0,1,8),Vec(0,0,-1),50,10) end end", nullptr},
    {"trigger", "function tick() local t=FindTrigger('big') for i=1,1e9 do IsTriggerEmpty(t) end end", nullptr},
    {"uitext", "function init() Command('game.startui','ui/hostile.lua') end",
     "local s=('x'):rep(20000) function draw() for i=1,1e9 do UiText(s) end end"},
    {"music", "function tick() for i=1,1e9 do PlayMusic('a.ogg') PlayMusic('b.ogg') end end", nullptr},
    {"twicegettime",
     "function tick() for i=1,1e9 do GetTime() end end function update() for i=1,1e9 do GetTime() end end", nullptr},
    {"fourscripts", "function tick() for i=1,1e9 do GetTime() end end", nullptr, 4},
    {"lightloop",
     "function tick() local l=FindLight('porchlamp',true) for i=1,1e9 do IsPointAffectedByLight(l,Vec(0,1,0)) end end",
     nullptr},
    {"registryvalues", "function init() local b=('x'):rep(1e6) for i=1,1e9 do SetString('level.k'..i,b) end end",
     nullptr},
    {"registrylongkey", "function init() SetString('savegame.'..('a.'):rep(1e6)..'b','x') end", nullptr},
    {"registrydeepkey", "function init() SetString('savegame.'..('a.'):rep(20000)..'b','x') end", nullptr},
    {"paths", "n=0 function tick() for i=1,20000 do n=n+1 Command('game.path.save','p'..n) end end", nullptr},
    {"explosions", "function tick() for i=1,1000 do Explosion(Vec(0,1,0),4) end end", nullptr},
    {"applydisplay", "function tick() Command('game.applydisplay') end", nullptr},
    // The level's folder holds s.ogg, a minute of sound (HostileFolder).
    {"soundnames", "function init() for i=1,1024 do LoadSound('LEVEL/'..('./'):rep(i)..'s.ogg') end end", nullptr},
    {"spritenames", "n=0 function tick() n=n+1 LoadSprite(string.rep('./',n)..'big8k.png') end", nullptr},
    {"bigsprite", "function init() LoadSprite('big16k.png') end", nullptr},
    {"uitextlong", "function init() Command('game.startui','ui/hostile.lua') end",
     "local s=('x'):rep(2^24) function draw() UiFont('fonts/DejaVuSans.ttf',20) UiText(s,false,1e9) end"},
    {"tags", "function tick() s=s or ('x'):rep(64*2^20) local b=FindBody('floor',true) for k=1,50 do SetTag(b,'t'..k,s) end end",
     nullptr},
    {"quicksavecycles", "b=('v'):rep(65000) n=0 t=0 function tick() t=t+1 for i=1,250 do n=n+1 SetString('level.k'..n,b) end "
                        "if t%20==5 then Command('game.quicksave') elseif t%20==10 then Command('game.quickload') end end",
     nullptr},
    {"interactinfo", "function init() SetTag(FindBody('floor',true),'interact',('i'):rep(32*2^20)) end "
                     "b=('v'):rep(65000) n=0 function tick() ClearKey('level.interactinfo') "
                     "for i=1,250 do n=n+1 SetString('level.k'..n,b) end end",
     nullptr},
    {"savegameescape", "b=('&'):rep(65000) n=0 function init() for i=1,250 do SetString('savegame.v'..i,b) end end "
                       "function tick() n=n+1 SetString('savegame.small',n) end",
     nullptr},
    // hostile.xml and its copies hostile2.xml to hostile20.xml (HostileFolder), hostile and plain in turn,
    // each starting the next a few frames later. The odd ones write what they may under "savegame" and
    // "level", set long tags and set off explosions; the even ones hold nothing. Each level's start memory
    // is a counter (level_NN_mb).
    {"twentylevels", "function init() local n=GetInt('savegame.hop')+1 SetInt('savegame.hop',n) hostile=n%2==1 "
                     "if not hostile then return end local b=('x'):rep(65000) "
                     "for i=1,256 do SetString('savegame.l'..n..'k'..i,b) SetString('level.k'..i,b) end "
                     "local f=FindBody('floor',true) for k=1,50 do SetTag(f,'t'..k,b) end end "
                     "t=0 function tick() t=t+1 local n=GetInt('savegame.hop') "
                     "if hostile and t<=4 then for i=1,4 do Explosion(Vec(i*2-5,1,-3),4) end end "
                     "if t==5 and n<20 then Command('game.startlevel','hostile'..(n+1)..'.xml') end end",
     nullptr},
    // The level's folder holds f1.ogg .. f36.ogg, each the largest sound a level may load whole
    // (HostileFolder): as many as the level's account holds.
    {"soundfiles", "function init() for i=1,36 do LoadSound('LEVEL/f'..i..'.ogg') end end", nullptr},
    // m1.png .. m110.png, each of 1024 x 1024 (CaseImages), asked for in one tick.
    {"manysprites", "n=0 function tick() n=n+1 if n==1 then for i=1,110 do LoadSprite('m'..i..'.png') end end end",
     nullptr},
    // A PNG of 16 x 16 whose file goes on for a gigabyte past its end (CaseImages).
    {"longpng", "function init() LoadSprite('longtail.png') end", nullptr},
    // Level XML only: 1,500 small boxes tagged "bomb=100000" and 250 other tags each (HostileFolder).
    {"manybombtags", "function tick() end", nullptr},
    // Level XML only: 3,000 static bodies, each a plate of 64 x 64 x 1 voxels, all at one spot 2 m before
    // the spawn point (HostileFolder); and 100 of them at the game's default options.
    {"plates3000", "function tick() end", nullptr},
    {"plates100", "function tick() end", nullptr},
    // Level XML only: two waters, each outline a crescent of 4,096 points (every outer corner convex but not
    // an ear), away from the spawn point (HostileFolder).
    {"twocrescents", "function tick() end", nullptr},
    // One such water, and the script asks for a restart at its third tick: every restart loads it again.
    {"crescentrestart", "t=0 function tick() t=t+1 if t==3 then Command('game.restart') end end", nullptr},
    // 4,096 shots a tick straight down onto the ground around the spawn point, a 64 x 64 grid 0.5 m apart.
    {"shootdown",
     "function tick() for i=0,4095 do Shoot(Vec((i%64)*0.5-16,10,math.floor(i/64)*0.5-16),Vec(0,-1,0)) end end",
     nullptr},
    // Eight scripts whose init loops, each tick asking for a restart: every restart runs every init again.
    {"restartinit", "function init() while true do end end function tick() Command('game.restart') end", nullptr, 8},
    // Eight scripts whose handleCommand loops, in a quick save and quick load cycle: every quick load sends
    // each "quickload".
    {"quickloadcommand",
     "function handleCommand(c) while true do end end t=0 function tick() t=t+1 "
     "if t%20==5 then Command('game.quicksave') elseif t%20==10 then Command('game.quickload') end end",
     nullptr, 8},
    // The level's folder holds comment.ogg, a second of sound whose comment header is 400 MB (HostileFolder).
    {"hugeoggcomment", "function init() LoadSound('LEVEL/comment.ogg') end", nullptr},
    // 120,000 locations tagged "m" in the level XML (HostileFolder); one global find in two ticks of three.
    {"findlocation", "n=0 function tick() n=n+1 if n%3~=0 then FindLocation('m',true) end end", nullptr},
    // A voxbox of 90,000,000 cells (HostileFolder), and a quick save asked for every tick.
    {"quicksaveeachtick", "function tick() Command('game.quicksave') end", nullptr},
    // Four voxel scripts that loop (HostileFolder), and a start of the level itself every tick.
    {"startselfvoxloops", "function tick() Command('game.startlevel','hostile.xml') end", nullptr},
    // 120 voxel scripts that loop (HostileFolder), loaded from the menu.
    {"voxloops", "function tick() end", nullptr},
    // Level XML only: 3,000 sphere lights around the spawn point, each lighting the whole view (HostileFolder).
    {"manylights", "function tick() end", nullptr},
    // A screen of 4096 x 4096 pixels whose draw blurs its picture four times at full strength (HostileFolder).
    {"screenblur", "function tick() end", nullptr},
    // A level interface drawing full-screen rectangles in a loop, within its script budget.
    {"uirectloop", "function init() Command('game.startui','ui/hostile.lua') end",
     "function draw() for i=1,1e9 do UiRect(4000,4000) end end"},
    // Every drawing kind at its bound at once (HostileFolder): 100 plates of 64 x 64 x 1 voxels at one spot
    // before the spawn point, each outlined, 1,100 sphere lights around it, each lighting the whole view,
    // 10,000 sprites a tick a metre before the eye and facing it, each over the whole view, and 300 puffs of
    // smoke a tick at the eye; and the same at the game's default options, beside the plain level at those.
    {"everykind", EveryKindScript, nullptr},
    {"everykinddefault", EveryKindScript, nullptr},
    {"plaindefault", "function tick() end", nullptr},
    // 10,000 sprites a tick at the eye, each over the whole view.
    {"hugesprites",
     "function init() s=LoadSprite('m1.png') end "
     "function tick() local t=GetCameraTransform() for i=1,10000 do DrawSprite(s,t,100,100,1,1,1,1) end end",
     nullptr},
    // A sprite of 5000 x 5000 loaded in a tick of play: it goes up over several frames.
    {"bigsprite5k", "n=0 function tick() n=n+1 if n==10 then LoadSprite('big5k.png') end end", nullptr},
    // 80,000 locations tagged "m" in the level XML (HostileFolder); 254 short tags set on each, 100,000 a
    // tick, until the level's account refuses them.
    {"manytags", "at=0 function tick() L=L or FindLocations('m',true) for k=1,100000 do "
                 "SetTag(L[math.floor(at/254)%#L+1],'t'..(at%254),'v') at=at+1 end end",
     nullptr},
    // 240,000 small voxboxes in one body in the level XML (HostileFolder), and a start of the level itself
    // each tick.
    {"startselfboxes", "function tick() Command('game.startlevel','hostile.xml') end", nullptr},
    // Eight scripts each doubling a string of its own every tick up to 128 MB, within each machine's own
    // budget.
    {"scriptheaps", "held=('x'):rep(1024) function tick() if #held<2^27 then held=held..held end end", nullptr, 8},
    // Files of the level padded with zeros (CasePaddings): a body's .vox whose scene node chunk declares
    // 1.2 GB, which the file holds; a screen whose script's UiFont names a TrueType file padded to 900 MB;
    // a second <script> of one line and 1,900 MB of zeros; the level's XML followed by 1,900 MB of zeros;
    // a sky map of 1,900 MB.
    // 17,280 dynamic cubes of 0.2 m laid as bricks, 48 a row, 30 rows, 12 deep, each row half a brick over
    // (HostileFolder): one island, one brick nudged each tick so that it never sleeps.
    {"brickwall", "function tick() SetBodyVelocity(FindBody('nudge',true),Vec(0.05,0,0)) end", nullptr},
    {"voxnodechunk", "function tick() end", nullptr},
    {"screenfont", "function tick() end", nullptr},
    {"secondscript", "function tick() end", nullptr},
    {"paddedxml", "function tick() end", nullptr},
    {"paddedsky", "function tick() end", nullptr},
    // Level XML only: one static body of a 1024 x 64 x 1024 voxbox (67 M cells) with ten one-voxel boxes
    // inside it, each taking its cell in the load's merge.
    {"bigmerge", "function tick() end", nullptr},
    // 16 dynamic bodies, each corners.vox (two voxels at opposite corners of 19 x 5 x 19) at scale 100, boxes
    // of 190 x 50 x 190 m, in a 204.8 x 51.2 x 204.8 m occupancy volume (HostileFolder), kept awake by the
    // script: each frame refills their boxes.
    {"awakebodies", "function tick() for _,b in ipairs(FindBodies('awake',true)) do SetBodyVelocity(b,Vec(0,0.01,0)) end end",
     nullptr},
    // Level XML only, at the game's default options: a field of 32 x 32 columns of one voxel, 0.4 m apart
    // (one in each level-1 cell of the occupancy volume) and 102.4 m high (four bodies of columns.vox, a
    // model of 128 x 256 x 128 voxels, one above the other), filling a 12.8 x 409.6 x 12.8 m occupancy
    // volume at the yard's middle, under a sun straight overhead whose rays the level asks to trace for a
    // kilometre. Every ray among the columns walks its whole length a texel at a time, however far.
    {"suntower", "function tick() end", nullptr},
};

// A .vox of one model of 2³ cells holding one voxel, then a scene node chunk declaring 1.2 GB, which the
// padding holds.
std::string voxWithHugeNodeChunk()
{
    uint64_t fileBytes = 0;
    return voxWithLargeNodeChunk(1200u << 20, fileBytes);
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The source tree's own font, which the screen case pads.
std::string trueTypeFont()
{
    return readFile(fs::path(BROKVALE_SOURCE_DIR) / "data/fonts/DejaVuSans.ttf");
}

// A file of the level that begins as a real file of its kind and goes on in zeros to its length (sparse:
// only the length costs), and what the level's XML adds to name it.
struct CasePadding
{
    const char* caseName;
    const char* element;      // added to the level's XML
    const char* file;         // below the working folder; empty for the level's XML itself
    std::string (*head)();    // the file's first bytes; null for the level's XML, written as it is
    uint64_t bytes;           // its length
};

const CasePadding CasePaddings[] = {
    {"voxnodechunk", "\t<body pos=\"0 5 0\"><vox file=\"LEVEL/node.vox\"/></body>\n", "data/level/hostile/node.vox",
     voxWithHugeNodeChunk, 24 + 12 + 20 + 12 + (uint64_t(1200) << 20)},
    {"screenfont", "\t<screen pos=\"0 2 5\" size=\"1 1\" resolution=\"64 64\" script=\"ui/hostilefont/screen.lua\"/>\n",
     "data/ui/hostilefont/big.ttf", trueTypeFont, uint64_t(900) << 20},
    {"secondscript", "\t<script file=\"second.lua\"/>\n", "data/script/second.lua", [] { return std::string("x = 1\n"); },
     uint64_t(1900) << 20},
    {"paddedxml", "", "", nullptr, uint64_t(1900) << 20},
    {"paddedsky", "", "data/env/padded.dds", [] { return std::string("DDS "); }, uint64_t(1900) << 20},
};

// The PNG files of one colour a case's script loads, written beside it into data/script/.
struct CaseImage
{
    const char* caseName;
    const char* file;   // with copies above 1, "m1.png" and its copies "m2.png" to "m<copies>.png"
    int side;
    int copies = 1;
    uint64_t tail = 0;  // bytes the file goes on past the image's end (sparse: only its length counts)
};

const CaseImage CaseImages[] = {
    {"spritenames", "big8k.png", 8192},
    {"bigsprite", "big16k.png", 16384},
    {"manysprites", "m1.png", 1024, 110},
    {"longpng", "longtail.png", 16, 1, uint64_t(1) << 30},
    {"hugesprites", "m1.png", 1024},
    {"everykind", "m1.png", 1024},
    {"everykinddefault", "m1.png", 1024},
    {"bigsprite5k", "big5k.png", 5000},
};

// Written by a child process: the pixels of a 16384² image take 805 MB, which the game's peak memory, read
// for this process alone, must not count.
void writeOneColourPng(const fs::path& path, int side, uint64_t tail)
{
    const pid_t child = fork();
    if (child == 0) {
        const std::vector<uint8_t> pixels(size_t(side) * size_t(side) * 3, 180);
        bool written = false;
        {
            TFileOutputStream out(path.c_str(), false);
            TPngWriter writer;
            written = TPngWriter::create(writer, out, side, side, false) && writer.write(pixels.data(), false);
        }
        std::error_code error;
        if (written && tail > 0)
            fs::resize_file(path, fs::file_size(path) + tail, error);
        _exit(written && !error ? 0 : 1);
    }
    int status = 1;
    if (child < 0 || waitpid(child, &status, 0) != child || status != 0)
        std::fprintf(stderr, "could not write %s\n", path.c_str());
}

// Written by a child process, as the images are: a second of sound whose comment header holds 400 MB.
void writeHugeCommentOgg(const fs::path& path)
{
    const pid_t child = fork();
    if (child == 0) {
        std::ofstream out(path, std::ios::binary);
        const bool written = writeOggVorbisWithHeaders(out, std::vector<float>(22050, 0.0f), 1, 22050, uint64_t(400) << 20);
        out.close();
        _exit(written && out ? 0 : 1);
    }
    int status = 1;
    if (child < 0 || waitpid(child, &status, 0) != child || status != 0)
        std::fprintf(stderr, "could not write %s\n", path.c_str());
}

// The process's resident memory now, in megabytes (its peak is in getrusage).
double residentMb()
{
    long pages = 0;
    long resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Whether case c runs at the game's default drawing options rather than quality 1 and a quarter scale.
bool atDefaultOptions(const HostileCase& c)
{
    const std::string name = c.name;
    return name == "plates100" || name == "everykinddefault" || name == "plaindefault" || name == "suntower";
}

// A played run stops after this many passes of the main loop or this much time, whichever comes first.
constexpr int MaxPasses = 300;
constexpr double MaxSeconds = 90.0;

void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A working folder whose data/ shows the source tree's data through links, with the hostile level and its
// scripts of its own, and a home folder whose documents hold the options and a stored progress key.
struct HostileFolder
{
    explicit HostileFolder(const HostileCase& c)
    {
        root = fs::temp_directory_path() / ("brokvale-hostile-" + std::to_string(getpid()) + "-" + c.name);
        fs::remove_all(root);
        const fs::path source = fs::path(BROKVALE_SOURCE_DIR) / "data";
        for (const auto& entry : fs::directory_iterator(source)) {
            const std::string name = entry.path().filename().string();
            const fs::path mirror = root / "data" / name;
            fs::create_directories(mirror.parent_path());
            if (name != "level" && name != "script" && name != "ui" && name != "voxscript" && name != "env") {
                fs::create_symlink(entry.path(), mirror);
                continue;
            }
            fs::create_directories(mirror);
            for (const auto& inner : fs::directory_iterator(entry.path()))
                fs::create_symlink(inner.path(), mirror / inner.path().filename());
        }
        std::string level = readFile(source / "level/first.xml");
        std::string extra = "\t<trigger tags=\"big\" pos=\"0 15 0\" type=\"box\" size=\"60 30 60\"/>\n";
        for (int i = 0; i < c.copies; i++)
            extra = "\t<script file=\"hostile.lua\"/>\n" + extra;
        if (std::string(c.name) == "manybombtags") {
            std::string others;
            for (int t = 0; t < 250; t++)
                others += " t" + std::to_string(t) + "=" + std::to_string(t);
            for (int i = 0; i < 1500; i++)
                extra += "\t<body><voxbox pos=\"" + std::to_string(i % 40 - 20) + " 20 " + std::to_string(i / 40 - 20) +
                         "\" size=\"1 1 1\" tags=\"bomb=100000" + others + "\"/></body>\n";
        }
        const bool everyKind = std::string(c.name).rfind("everykind", 0) == 0;
        const int plates = std::string(c.name) == "plates3000"                     ? 3000
                           : std::string(c.name) == "plates100" || everyKind ? 100
                                                                             : 0;
        for (int i = 0; i < plates; i++)
            extra += std::string("\t<body") + (everyKind ? " tags=\"pile\"" : "") +
                     "><voxbox pos=\"-3.2 0 5.9\" size=\"64 64 1\"/></body>\n";
        const int crescents = std::string(c.name) == "twocrescents"      ? 2
                              : std::string(c.name) == "crescentrestart" ? 1
                                                                         : 0;
        for (int w = 0; w < crescents; w++)
            extra += "\t<water type=\"polygon\" pos=\"" + std::to_string(60 + 50 * w) + " 0 60\">" +
                     crescentOutlineVertices(4096) + "</water>\n";
        if (std::string(c.name) == "findlocation") {
            for (int i = 0; i < 120000; i++)
                extra += "\t<location tags=\"m\" pos=\"0 1 0\"/>\n";
        }
        if (std::string(c.name) == "manytags") {
            for (int i = 0; i < 80000; i++)
                extra += "\t<location tags=\"m\" pos=\"0 1 0\"/>\n";
        }
        if (std::string(c.name) == "startselfboxes") {
            extra += "\t<body pos=\"0 20 0\">\n";
            for (int i = 0; i < 240000; i++)
                extra += "\t\t<voxbox pos=\"" + std::to_string(i % 400 / 5.0 - 40) + " 0 " + std::to_string(i / 400 / 5.0 - 60) +
                         "\" size=\"1 1 1\"/>\n";
            extra += "\t</body>\n";
        }
        if (std::string(c.name) == "bigmerge") {
            extra += "\t<body pos=\"-51.2 -6.4 -51.2\"><voxbox size=\"1024 64 1024\"/>\n";
            for (int i = 0; i < 10; i++)
                extra += "\t\t<voxbox size=\"1 1 1\" pos=\"" + std::to_string(10 * i + 5) + ".0 3.0 " +
                         std::to_string(50 - 3 * i) + ".0\"/>\n";
            extra += "\t</body>\n";
        }
        if (std::string(c.name) == "awakebodies") {
            const std::string firstVolume = "shadowVolume=\"24 12 24\"";
            level.replace(level.find(firstVolume), firstVolume.size(), "shadowVolume=\"204.8 51.2 204.8\"");
            VoxWriter corners;
            corners.model(19, 5, 19, {{0, 0, 0, 1}, {18, 4, 18, 1}});
            const VoxWriter::Bytes bytes = corners.bytes();
            writeFile(root / "data/level/hostile/corners.vox", std::string(bytes.begin(), bytes.end()));
            for (int i = 0; i < 16; i++)
                extra += "\t<body tags=\"awake\" dynamic=\"true\" pos=\"" + std::to_string(-95 + i % 4) + " " +
                         std::to_string(1 + i) + " -95\"><vox file=\"LEVEL/corners.vox\" scale=\"100\"/></body>\n";
        }
        if (std::string(c.name) == "suntower") {
            const std::string firstVolume = "shadowVolume=\"24 12 24\"";
            level.replace(level.find(firstVolume), firstVolume.size(), "shadowVolume=\"12.8 409.6 12.8\"");
            const std::string firstSun = "sunDir=\"auto\"";
            level.replace(level.find(firstSun), firstSun.size(), "sunDir=\"0 1 0\" sunLength=\"1000\"");
            std::vector<VoxWriter::Voxel> columns;
            for (int x = 0; x < 128; x += 4)
                for (int y = 0; y < 128; y += 4)
                    for (int z = 0; z < 256; z++)
                        columns.push_back({uint8_t(x), uint8_t(y), uint8_t(z), 1});
            VoxWriter field;
            field.model(128, 128, 256, columns);
            const VoxWriter::Bytes bytes = field.bytes();
            writeFile(root / "data/level/hostile/columns.vox", std::string(bytes.begin(), bytes.end()));
            for (int piece = 0; piece < 4; piece++)
                extra += "\t<body pos=\"0 " + std::to_string(piece * 25.6f) +
                         " 0\"><vox file=\"LEVEL/columns.vox\"/></body>\n";
        }
        if (std::string(c.name) == "brickwall") {
            for (int deep = 0; deep < 12; deep++)
                for (int row = 0; row < 30; row++)
                    for (int i = 0; i < 48; i++)
                        extra += std::string("\t<body dynamic=\"true\"") + (deep + row + i == 0 ? " tags=\"nudge\"" : "") +
                                 " pos=\"" + std::to_string(i * 0.2 + (row % 2) * 0.1 - 4.8) + " " +
                                 std::to_string(row * 0.2) + " " + std::to_string(10 + deep * 0.2) +
                                 "\"><voxbox size=\"2 2 2\"/></body>\n";
        }
        if (std::string(c.name) == "quicksaveeachtick")
            extra += "\t<body><voxbox pos=\"-30 20 -30\" size=\"600 250 600\"/></body>\n";
        const int voxLoops = std::string(c.name) == "startselfvoxloops" ? 4 : std::string(c.name) == "voxloops" ? 120 : 0;
        if (voxLoops > 0) {
            writeFile(root / "data/voxscript/hostileloop.lua", "function init() while true do end end\n");
            if (!fs::exists(root / "data/voxscript/common.lua"))
                writeFile(root / "data/voxscript/common.lua", "");
            extra += "\t<body pos=\"0 30 0\">\n";
            for (int i = 0; i < voxLoops; i++)
                extra += "\t\t<voxscript file=\"hostileloop.lua\"/>\n";
            extra += "\t</body>\n";
        }
        const int sphereLights = std::string(c.name) == "manylights" ? 3000 : everyKind ? 1100 : 0;
        if (sphereLights > 0) {
            for (int i = 0; i < sphereLights; i++)
                extra += "\t<light pos=\"" + std::to_string((i % 10) * 0.2 - 1.0) + " " + std::to_string(i / 100 * 0.05 + 0.5) +
                         " " + std::to_string(i / 10 % 10 * 0.2 + 7.0) + "\" type=\"sphere\" size=\"0.1\" reach=\"8\"/>\n";
        }
        if (std::string(c.name) == "screenblur")
            extra += "\t<screen pos=\"0 2 5\" size=\"2 2\" resolution=\"4096 4096\" enabled=\"true\" "
                     "script=\"ui/hostileblur.lua\"/>\n";
        for (const CasePadding& padding : CasePaddings) {
            if (std::string(padding.caseName) == c.name)
                extra += padding.element;
        }
        if (std::string(c.name) == "paddedsky")
            level.replace(level.find("<environment "), 13, "<environment skybox=\"padded.dds\" ");
        level.insert(level.rfind("</scene>"), extra);
        writeFile(root / "data/level/hostile.xml", level);
        // The level's folder shows the first level's files through links, so that a case adds its own.
        fs::create_directories(root / "data/level/hostile");
        for (const auto& inner : fs::directory_iterator(source / "level/first"))
            fs::create_symlink(inner.path(), root / "data/level/hostile" / inner.path().filename());
        if (std::string(c.name) == "twentylevels") {
            for (int i = 2; i <= 20; i++) {
                const std::string id = "hostile" + std::to_string(i);
                writeFile(root / "data/level" / (id + ".xml"), level);
                fs::create_directory_symlink(root / "data/level/hostile", root / "data/level" / id);
            }
        }
        if (std::string(c.name) == "soundnames") {
            // A minute of a quiet tone at 22,050 Hz, one channel: about 10 KB of Ogg Vorbis.
            std::vector<float> minute(size_t(60) * 22050);
            for (size_t i = 0; i < minute.size(); i++)
                minute[i] = 0.01f * float(std::sin(double(i) * 0.05));
            writeFile(root / "data/level/hostile/s.ogg", encodeOggVorbis(minute, 1, 22050, 0.0f, 1));
        }
        if (std::string(c.name) == "soundfiles") {
            // A minute of a tone and noise at 96,000 Hz, two channels, each file its own name.
            std::vector<float> minute(size_t(60) * 96000 * 2);
            uint32_t seed = 11;
            for (size_t i = 0; i < minute.size(); i += 2) {
                seed = seed * 1664525u + 1013904223u;
                const float noise = float(seed >> 8) / float(1 << 24) * 0.1f;
                minute[i] = 0.4f * float(std::sin(double(i / 2) * 0.0288)) + noise;
                minute[i + 1] = -minute[i];
            }
            const std::string file = encodeOggVorbis(minute, 2, 96000, 0.0f, 1);
            for (int i = 1; i <= 36; i++)
                writeFile(root / ("data/level/hostile/f" + std::to_string(i) + ".ogg"), file);
        }
        if (std::string(c.name) == "hugeoggcomment")
            writeHugeCommentOgg(root / "data/level/hostile/comment.ogg");
        writeFile(root / "data/script/hostile.lua", c.script);
        if (c.ui)
            writeFile(root / "data/ui/hostile.lua", c.ui);
        if (std::string(c.name) == "screenblur")
            writeFile(root / "data/ui/hostileblur.lua", "function draw() UiBlur(2) UiBlur(2) UiBlur(2) UiBlur(2) end\n");
        if (std::string(c.name) == "screenfont")
            writeFile(root / "data/ui/hostilefont/screen.lua", "function draw() UiFont(\"big.ttf\", 20) UiText(\"hostile\") end\n");
        for (const CasePadding& padding : CasePaddings) {
            if (std::string(padding.caseName) != c.name)
                continue;
            const fs::path file = root / (padding.file[0] ? padding.file : "data/level/hostile.xml");
            if (padding.head)
                writeFile(file, padding.head());
            std::error_code error;
            fs::resize_file(file, padding.bytes, error);
            if (error)
                std::fprintf(stderr, "could not pad %s\n", file.c_str());
        }
        for (const CaseImage& image : CaseImages) {
            if (std::string(image.caseName) != c.name)
                continue;
            writeOneColourPng(root / "data/script" / image.file, image.side, image.tail);
            for (int i = 2; i <= image.copies; i++)
                fs::copy_file(root / "data/script" / image.file, root / "data/script" / ("m" + std::to_string(i) + ".png"));
        }

        user = root / "home/Documents/Brokvale";
        // At the game's default drawing options for a case that asks for them.
        const bool defaultOptions = atDefaultOptions(c);
        const std::string options = std::string("<?xml version=\"1.0\"?>\n<registry version=\"0.4.6\"><options>") +
                  (defaultOptions ? "" : "<gfx><quality value=\"1\"/><renderscale value=\"25\"/></gfx>") +
                  "<display><mode value=\"1\"/><resolution value=\"2\"/></display></options></registry>\n";
        writeFile(user / "options.xml", options);
        writeFile(user / "savegame.xml", "<?xml version=\"1.0\"?>\n<registry version=\"0.4.6\"><savegame>"
                                         "<progress value=\"kept\"/></savegame></registry>\n");
        setenv("HOME", (root / "home").c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        fs::current_path(root);
    }
    ~HostileFolder()
    {
        fs::current_path(fs::temp_directory_path());
        fs::remove_all(root);
    }

    fs::path root;
    fs::path user;
};

// Whether the game's window can open: a display and the video system; otherwise the state says why.
bool windowAvailable(benchmark::State& state)
{
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no display: run under xvfb-run");
        return false;
    }
    static const bool videoStarted = startVideoSystem();
    if (!videoStarted) {
        state.SkipWithError("no video system");
        return false;
    }
    return true;
}

// Opens the game's window and starts data/level/hostile.xml from the menu, as a player starts it (a level
// refused there leaves the menu up), then runs passes until onPass says enough, the game ends, maxPasses
// have run or maxSeconds of real time have passed. onPass gets the game and each pass's wall and processor
// seconds (all the process's threads). False, with the state told, when the window did not open.
bool playFromTheMenu(benchmark::State& state, int maxPasses, double maxSeconds,
                     const std::function<bool(Game& game, double wall, double processor)>& onPass)
{
    g_displayMode = 1;
    g_displayResolution = 2;
    g_restartRequested = false;
    Application application;
    if (!application.start()) {
        state.SkipWithError("the window did not open");
        return false;
    }
    Game& game = *application.game;
    game.setState(GameState::Menu);
    bool started = false;
    const TTimer total;
    for (int pass = 0; pass < maxPasses && application.isRunning() && total.getSeconds() < maxSeconds; pass++) {
        if (!started && game.state() == GameState::Menu) {
            insideOf(game).levelPath = "data/level/hostile.xml";
            game.setState(GameState::Play);
            started = true;
        }
        const TTimer one;
        const double processorBefore = processSeconds();
        application.runPass();
        const double processor = processSeconds() - processorBefore;
        if (!onPass(game, double(one.getSeconds()), processor))
            break;
    }
    application.shutdown();
    return true;
}

void BM_HostileLevel(benchmark::State& state, const HostileCase* c)
{
    if (!windowAvailable(state))
        return;
    for (auto _ : state) {
        HostileFolder folder(*c);
        double worstPass = 0.0;
        double worstPassInPlay = 0.0; // from the fifth pass in play on: the level's load left out
        double worstProcessorInPlay = 0.0; // the same pass's processor time, all the process's threads
        double worstLevelPart = 0.0; // the level's part of a frame as the time net counted it, the same passes
        int passes = 0;
        int passesInPlay = 0;
        bool played = false;
        // The most the level's account held at the end of a pass.
        double mostHeldMb = 0.0;
        bool stopped = false; // the net stopped the level: its line showed
        // The resident memory at the first pass in play of each level the run starts.
        std::vector<double> levelStartMb;
        TString lastLevel;
        bool atMenu = false; // at the end of the run
        const auto pass = [&](Game& game, double wall, double processor) {
            worstPass = std::max(worstPass, wall);
            passes++;
            const bool inPlay = game.state() == GameState::Play || game.state() == GameState::CustomUi;
            played = played || inPlay;
            passesInPlay = inPlay ? passesInPlay + 1 : 0;
            if (game.state() == GameState::Play && !(game.levelId() == lastLevel)) {
                lastLevel = game.levelId();
                levelStartMb.push_back(residentMb());
            }
            if (passesInPlay >= 5) {
                worstPassInPlay = std::max(worstPassInPlay, wall);
                worstProcessorInPlay = std::max(worstProcessorInPlay, processor);
                worstLevelPart = std::max(worstLevelPart, double(insideOf(game).levelWatchdog.lastLevelSeconds()));
            }
            mostHeldMb = std::max(mostHeldMb, double(game.levelAccount().heldBytes()) / double(1 << 20));
            stopped = stopped || game.notice().startsWith("Stopped the level", true);
            atMenu = game.state() == GameState::Menu;
            return true;
        };
        if (!playFromTheMenu(state, MaxPasses, MaxSeconds, pass))
            return;
        Registry saved;
        const bool savegameLoads = saved.load("savegame", (folder.user / "savegame.xml").c_str());
        const bool optionsLoad = saved.load("options", (folder.user / "options.xml").c_str());
        int files = 0;
        double bytes = 0.0;
        for (const auto& entry : fs::recursive_directory_iterator(folder.user)) {
            files += entry.is_regular_file() ? 1 : 0;
            bytes += entry.is_regular_file() ? double(entry.file_size()) : 0.0;
        }
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        state.counters["played"] = played ? 1 : 0;
        state.counters["stopped"] = stopped ? 1 : 0;
        state.counters["at_menu"] = atMenu ? 1 : 0;
        state.counters["passes"] = passes;
        state.counters["worst_pass_s"] = worstPass;
        state.counters["worst_in_play_s"] = worstPassInPlay;
        state.counters["worst_in_play_cpu_s"] = worstProcessorInPlay;
        state.counters["worst_level_part_s"] = worstLevelPart;
        state.counters["peak_rss_mb"] = double(usage.ru_maxrss) / 1024.0;
        state.counters["held_mb"] = mostHeldMb;
        state.counters["user_files"] = files;
        state.counters["user_mb"] = bytes / 1e6;
        state.counters["savegame_kept"] =
            savegameLoads && saved.getString("savegame.progress") == TString("kept") ? 1 : 0;
        if (levelStartMb.size() > 1) {
            for (size_t i = 0; i < levelStartMb.size(); i++) {
                char name[32];
                std::snprintf(name, sizeof(name), "level_%02d_mb", int(i + 1));
                state.counters[name] = levelStartMb[i];
            }
        }
        // The options as the case set them: quality 1 and a quarter scale, or the defaults (written or not).
        const bool defaultOptions = atDefaultOptions(*c);
        const TString quality = saved.getString("options.gfx.quality");
        const TString scale = saved.getString("options.gfx.renderscale");
        const bool drawingKept = defaultOptions ? (quality.length() == 0 || quality == TString("3")) &&
                                                      (scale.length() == 0 || scale == TString("100"))
                                                : quality == TString("1") && scale == TString("25");
        state.counters["options_kept"] = optionsLoad && drawingKept &&
                                                 saved.getString("options.display.mode") == TString("1") &&
                                                 saved.getString("options.display.resolution") == TString("2")
                                             ? 1
                                             : 0;
    }
}

// The player's whole kit on the first level, and the plates, at each quality and render scale in the default
// window: beside each pass's processor time of the whole process, what the game measured of its drawing (the
// seconds it hands the drawing budget), the most the frame's world kinds were charged of the total and of the
// shapes (in views of the window), the budget's scale and its refusals. The kit: three bombs of the player's
// strength a few metres ahead, a rocket barrage, fires and the shotgun's spread, then two bombs at the feet.
const HostileCase KitCase = {"kit",
    "t=0 function tick() t=t+1 local e=GetPlayerTransform() "
    "if t==20 then for i=1,3 do Explosion(TransformToParentPoint(e,Vec(i*1.5-3,-1.5,-4)),2) end end "
    "if t==40 then for i=1,8 do Shoot(e.pos,TransformToParentVec(e,Vec(i*0.05-0.2,-0.05,-1)),1) end end "
    "if t==60 then for i=1,4 do SpawnFire(TransformToParentPoint(e,Vec(i-2.5,-1.6,-3))) end end "
    "if t>=60 and t%10==0 then for i=1,8 do Shoot(e.pos,TransformToParentVec(e,Vec(i*0.02-0.08,0,-1)),0) end end "
    "if t==120 then local p=GetPlayerPos() "
    "Explosion(Vec(p[1],p[2]-1,p[3]),2) Explosion(Vec(p[1]+0.5,p[2]-1,p[3]),2) end end",
    nullptr};
const HostileCase PlatesCase = {"plates100", "function tick() end", nullptr};

void BM_DrawMeasure(benchmark::State& state, const HostileCase* c, int quality, int scale)
{
    if (!windowAvailable(state))
        return;
    for (auto _ : state) {
        HostileFolder folder(*c);
        writeFile(folder.user / "options.xml",
                  "<?xml version=\"1.0\"?>\n<registry version=\"0.4.6\"><options><gfx><quality value=\"" +
                      std::to_string(quality) + "\"/><renderscale value=\"" + std::to_string(scale) +
                      "\"/></gfx><display><mode value=\"1\"/><resolution value=\"2\"/></display></options>"
                      "</registry>\n");
        double worstCpu = 0.0, worstMeasured = 0.0, worstWall = 0.0, mostTotal = 0.0, mostShapes = 0.0;
        double leastScale = 1.0;
        int64_t refused = 0;
        int passesInPlay = 0;
        const auto pass = [&](Game& game, double wall, double cpu) {
            passesInPlay = game.state() == GameState::Play ? passesInPlay + 1 : 0;
            if (passesInPlay < 5 || !game.renderer())
                return true;
            const DrawBudget& budget = game.renderer()->drawBudget;
            worstCpu = std::max(worstCpu, cpu);
            worstWall = std::max(worstWall, wall);
            worstMeasured = std::max(worstMeasured, budget.measuredSeconds());
            mostTotal = std::max(mostTotal, double(budget.costTaken()) / double(DrawBudget::costParts));
            mostShapes = std::max(mostShapes, double(budget.pixelsTaken(DrawKind::Shapes)) /
                                                  double(int64_t(game.width()) * game.height()));
            leastScale = std::min(leastScale, budget.scale());
            int64_t all = 0;
            for (int kind = 0; kind < int(DrawKind::Count); kind++)
                all += budget.refused(DrawKind(kind));
            refused = std::max(refused, all);
            return true;
        };
        if (!playFromTheMenu(state, 200, 120.0, pass))
            return;
        state.counters["worst_wall_s"] = worstWall;
        state.counters["worst_cpu_s"] = worstCpu;
        state.counters["worst_drawing_s"] = worstMeasured;
        state.counters["most_total_views"] = mostTotal;
        state.counters["most_shape_views"] = mostShapes;
        state.counters["least_scale"] = leastScale;
        state.counters["refused"] = double(refused);
        state.counters["bound_s"] = DrawBudget::drawSeconds;
    }
}

const bool measureRegistered = [] {
    for (const HostileCase* c : {&KitCase, &PlatesCase})
        for (int quality : {1, 2, 3})
            for (int scale : {25, 50, 100})
                benchmark::RegisterBenchmark((std::string("BM_DrawMeasure/") + c->name + "/quality:" +
                                              std::to_string(quality) + "/scale:" + std::to_string(scale))
                                                 .c_str(),
                                             BM_DrawMeasure, c, quality, scale)
                    ->Iterations(1)
                    ->Unit(benchmark::kSecond)
                    ->UseRealTime();
    return true;
}();

const bool registered = [] {
    for (const HostileCase& c : Cases)
        benchmark::RegisterBenchmark((std::string("BM_HostileLevel/") + c.name).c_str(), BM_HostileLevel, &c)
            ->Iterations(1)
            ->Unit(benchmark::kSecond)
            ->UseRealTime();
    return true;
}();

// Slabs of glass before the eyes against opaque ones of one charge, at the game's default options: the
// first level with slabs of 5 x 5 m, each `thickness` voxels deep, one behind the other from 1.4 m before
// the spawn point, 1 m apart (0.2 m between slabs deeper than 0.8 m). A glass slab (alpha 0.5) is hit on
// half its pixels and walked through a voxel at a time on the others, so the drawing budget charges it more
// than the same slab opaque. Opaque slabs of about the glass ones' charge: three copies of each slab at one
// spot (the copies behind the first hidden, as in a pile of plates), or slabs three times as deep.
// What each case costs: the processor time of a pass in play (all the process's threads, llvmpipe's
// rasterisers too) and its wall time, the slabs' charge in views of pixel steps, and the slabs the budget
// refused (none, so that the time is of every slab drawn). The level without slabs gives the rest of the
// frame: a case's slabs cost its time less that one's, and glass and opaque compare by that time over
// their charge (docs/limits.md has the figures).
struct SlabCase
{
    const char* name;
    bool glass;
    int slabs;
    int thickness;  // voxels of 0.1 m along the view
    int copies = 1;  // bodies of each slab at one spot
};

const SlabCase SlabCases[] = {
    {"noslabs", false, 0, 8},
    {"glass3", true, 3, 8},
    {"opaque3", false, 3, 8},
    {"opaque3pile", false, 3, 8, 3},
    {"opaque3deep", false, 3, 24},
    {"glass3thin", true, 3, 2},
    {"opaque3thin", false, 3, 2},
    {"opaque3thinpile", false, 3, 2, 3},
    {"opaque3thindeep", false, 3, 6},
};

constexpr int SlabWarmPasses = 5;   // passes in play before the counted ones: the level's load left out
constexpr int SlabCountedPasses = 12;

// The first level with the case's slabs (through HostileFolder's plain level and a script that does
// nothing), at the game's default options.
struct SlabFolder
{
    explicit SlabFolder(const SlabCase& s) : hostile{s.name, "function tick() end", nullptr}, folder(hostile)
    {
        const fs::path levelFile = folder.root / "data/level/hostile.xml";
        std::string level = readFile(levelFile);
        const std::string color = s.glass ? "0.7 0.8 0.9 0.5" : "0.7 0.8 0.9 1";
        std::string slabs;
        for (int i = 0; i < s.slabs * s.copies; i++) {
            const float nearZ = 6.6f - float(i / s.copies) * std::max(1.0f, 0.1f * float(s.thickness) + 0.2f);
            slabs += "\t<body tags=\"slab\"><voxbox pos=\"-2.5 -0.5 " + std::to_string(nearZ - 0.1f * float(s.thickness)) +
                     "\" size=\"50 50 " + std::to_string(s.thickness) + "\" material=\"glass\" color=\"" + color +
                     "\"/></body>\n";
        }
        level.insert(level.rfind("</scene>"), slabs);
        writeFile(levelFile, level);
        writeFile(folder.user / "options.xml",
                  "<?xml version=\"1.0\"?>\n<registry version=\"0.4.6\"><options><display><mode value=\"1\"/>"
                  "<resolution value=\"2\"/></display></options></registry>\n");
    }

    HostileCase hostile;
    HostileFolder folder;
};

void BM_GlassSlabs(benchmark::State& state, const SlabCase* s)
{
    if (!windowAvailable(state))
        return;
    for (auto _ : state) {
        SlabFolder folder(*s);
        double processor = 0.0, wall = 0.0, charge = 0.0, total = 0.0;
        int counted = 0, drawn = 0;
        int64_t refused = 0;
        int inPlay = 0;
        const auto pass = [&](Game& game, double passWall, double passProcessor) {
            inPlay = game.state() == GameState::Play ? inPlay + 1 : 0;
            if (inPlay <= SlabWarmPasses || !game.renderer() || !game.renderer()->visible())
                return true;
            const Renderer& renderer = *game.renderer();
            const int width = game.width(), height = game.height();
            const double view = double(width) * double(height);
            double slabCharge = 0.0;
            int slabsSeen = 0;
            for (const TArray<VisibleShape>& bucket : renderer.visible()->buckets) {
                for (const VisibleShape& entry : bucket) {
                    const Body* body = entry.shape->body();
                    if (body && body->hasTag("slab")) {
                        slabCharge += double(renderer.visible()->shapeCost(*entry.shape, width, height)) / view;
                        slabsSeen++;
                    }
                }
            }
            processor += passProcessor;
            wall += passWall;
            charge += slabCharge;
            total += double(renderer.drawBudget.pixelsTaken(DrawKind::Shapes)) / view;
            drawn = slabsSeen;
            refused = renderer.drawBudget.refused(DrawKind::Shapes);
            counted++;
            return counted < SlabCountedPasses;
        };
        if (!playFromTheMenu(state, INT_MAX, 4 * MaxSeconds, pass))
            return;
        const double n = counted > 0 ? double(counted) : 1.0;
        state.counters["passes"] = counted;
        state.counters["cpu_s_per_pass"] = processor / n;
        state.counters["wall_s_per_pass"] = wall / n;
        state.counters["slab_views"] = charge / n;
        state.counters["shape_views"] = total / n;
        state.counters["slabs_seen"] = drawn;
        state.counters["refused"] = double(refused);
    }
}

const bool slabsRegistered = [] {
    for (const SlabCase& s : SlabCases)
        benchmark::RegisterBenchmark((std::string("BM_GlassSlabs/") + s.name).c_str(), BM_GlassSlabs, &s)
            ->Iterations(1)
            ->Unit(benchmark::kSecond)
            ->UseRealTime();
    return true;
}();

} // namespace
