// render/DrawBudget.h
// What a drawn frame may be asked to draw, counted on the processor before anything is drawn. A level is
// outside data: its lights, sprites, particles, outlines, the interfaces it starts, and the shapes, water
// surfaces and ropes it holds decide how many draws the frame makes and how many pixels they cover, and a
// frame's cost on the graphics processor grows with both. Each request is charged here, in draws and in the
// pixels its box covers on its target, to the budget of its kind; once a kind's draws or pixels of a frame
// are spent, that request and every later one of the kind in the same frame are not drawn, with one line a
// level (also shown on screen once). Counting by draws and pixels rather than by a clock gives the same cut on every machine.
// A voxel shape is ray-marched over every pixel of its box, so it is charged its pixels times the steps its
// march may take from the eye (VisibleLists::shapeCost); the world's kinds are charged nearest first, so
// that what a frame leaves out is what lies farthest. A ray traced through the occupancy volume (the sun,
// the lights) is charged its pixels times its steps too (DrawKind::Traces).
// Pixels are counted in views of the size a kind is charged at: the shapes are charged at the window's
// size and count views of the window's pixels; the world's other kinds are charged at the render size and
// count views of the render target's pixels. Either way a level draws the same at every render scale, and
// a lower scale makes the frame cheaper rather than letting the level draw more. The renderer charges and
// begins the world's kinds within its draw; the game begins the interface kinds at the start of its frame,
// before the screens and the level's interface draw. The game's own interfaces are not charged.
// The world's kinds share one total as well, so that a level at every kind's bound at once costs a few of
// the first level's frames and no more: each kind's pixels are charged to it at what a view of the kind
// costs on the graphics processor, in views of a plain textured fill (Limit::cost), and once the frame's
// total is spent a request that does not fit it is refused as its kind's own bound refuses it.
// A screen's picture has the resolution its level gives it, whatever the window: the kinds that count
// pictures and their effects (Effects, Screens) count in views of at least a 1920 x 1080 window, so that a
// small window cuts no more of them than a full-HD one.
// Threads: main thread.
#pragma once
#include "core/text/TString.h"

#include <cstdint>

enum class DrawKind : int
{
    Lights,     // light volumes: the level's lights in view and the frame's point lights
    Sprites,    // DrawSprite, light glares, tool flashes
    Particles,  // one billboard a particle
    Outlines,   // shapes drawn outlined
    Interface,  // UiRect, UiImage, UiImageBox, UiText and the buttons of a level's interface or screen
    Shapes,     // voxel shapes (pixels times the steps of their march) and convex shapes (pixels)
    Water,      // water surfaces
    Ropes,      // rope ribbons
    Effects,    // UiBlur of a level's interface or screen: each pass's pixels times the texels each reads
    Screens,    // a level's screens: each picture's pixels, each frame it is drawn
    Traces,     // rays through the occupancy volume: the sun's light and fog, the lights' volumes and
                // their fog, by each pass's pixels times the steps of its rays
    Count
};

class DrawBudget
{
public:
    struct Limit
    {
        const char* name;  // for the line
        int64_t draws;     // a frame's
        int64_t views;     // pixels of a frame, in views
        int64_t cost;      // what a view of the kind costs of the frame's total; 0: not charged to it
        const char* unit = "views of pixels";  // what views counts, for the line
    };
    // Indexed by DrawKind.
    static const Limit limits[int(DrawKind::Count)];
    // What the world's kinds of a frame may cost together, in views of a plain textured fill.
    static const int64_t frameCost;
    // The total is counted in parts of such a view, so that a kind's pixels are charged whole.
    static constexpr int64_t costParts = 4096;

    // The renderer's frame begins over a window of windowPixels drawn at a render size of renderPixels:
    // the world's kinds are whole again, the shapes counting views of the window, the rest views of the
    // render size.
    void beginWorld(int64_t windowPixels, int64_t renderPixels);
    // The game's frame begins over a window of viewPixels: the interface kinds are whole again.
    void beginInterfaces(int64_t viewPixels);
    // Whether kind is one of the interface kinds, which beginInterfaces begins (and beginWorld leaves).
    static bool isInterfaceKind(DrawKind kind);
    // A level named levelId starts: its line may print again.
    void startLevel(const TString& levelId);

    // One draw of kind covering pixels: true, counted, when it fits what the frame has left of the kind.
    // False when it does not, and for every later request of the kind until its frame begins again; the
    // first refusal of a level prints its one line.
    bool take(DrawKind kind, int64_t pixels);

    // The same, except that a request that does not fit is refused alone: a later, smaller one of the kind
    // may still fit. For the shapes, drawn nearest first, so that one large box does not take every shape
    // behind it out of the frame. Past the kind's draws every later request is refused.
    bool takeIfFits(DrawKind kind, int64_t pixels);

    // The level's line once it is printed, for the game to show on screen as well: true once a level, with
    // the line in out (without its line end); false otherwise.
    bool takeNotice(TString& out);
    // Whether the level's line was printed; a quick load of the same level keeps it said (markLineSaid),
    // so that neither the line nor the notice comes again.
    bool lineSaid() const { return mLinePrinted; }
    void markLineSaid() { mLinePrinted = true; }

    // What the frame's world kinds took of its total so far, in costParts of a view of plain fill.
    int64_t costTaken() const { return mCostTaken; }
    // What a draw of kind covering pixels costs of the frame's total, in costParts.
    int64_t costOf(DrawKind kind, int64_t pixels) const;
    // What the frame took of kind so far, and the requests it refused since the level started.
    int64_t drawsTaken(DrawKind kind) const { return mKinds[int(kind)].draws; }
    int64_t pixelsTaken(DrawKind kind) const { return mKinds[int(kind)].pixels; }
    int64_t refused(DrawKind kind) const { return mKinds[int(kind)].refused; }
    // Whether a draw of kind covering pixels fits what the frame has left of the kind (nothing is taken).
    bool fits(DrawKind kind, int64_t pixels) const;
    // The pixel limit of kind in this frame.
    int64_t pixelLimit(DrawKind kind) const;

private:
    struct Count
    {
        int64_t draws = 0;
        int64_t pixels = 0;
        bool spent = false;    // refused once this frame: the rest of the frame is refused too
        int64_t refused = 0;   // since the level started
    };
    void begin(DrawKind kind, int64_t viewPixels);
    // The pixels of one view of kind this frame (a full-HD window's before its first begin).
    int64_t viewPixels(DrawKind kind) const;
    // Whether a draw of kind covering pixels fits what the frame has left of the kind, and of the total.
    bool fitsKind(DrawKind kind, int64_t pixels) const;
    bool fitsTotal(DrawKind kind, int64_t pixels) const;
    // take, or takeIfFits when refuseAlone.
    bool charge(DrawKind kind, int64_t pixels, bool refuseAlone);
    void refuse(DrawKind kind, int64_t pixels, bool alone, bool overTotal);

    Count mKinds[int(DrawKind::Count)];
    int64_t mViewPixels[int(DrawKind::Count)] = {};
    int64_t mCostTaken = 0;  // this frame's, of frameCost
    TString mLevelId;
    bool mLinePrinted = false;
    TString mNotice;  // the line, until the game takes it
};
