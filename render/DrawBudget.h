// render/DrawBudget.h
// What a drawn frame may be asked to draw. A level is outside data: its lights, sprites, particles,
// outlines, the interfaces it starts, and the shapes, water surfaces and ropes it holds decide how many draws
// the frame makes and how many pixels they cover. Each request is charged here, before it is drawn, in draws
// and in the pixels its box covers on its target (a voxel shape its pixels times the steps its march may take:
// VisibleLists::shapeCost; a ray through the occupancy volume its pixels times its passes: DrawKind::Traces),
// to the bound of its kind; once a kind's draws or pixels of a frame are spent, that request (or, but for
// takeIfFits, every later one of the kind in the frame) is not drawn, with one line a level (also shown on
// screen once). The world's kinds are charged nearest first, so what a frame leaves out lies farthest.
// The world's kinds count views of the window's pixels, whatever the render scale, and their requests are
// charged the pixels they cover at the render size (the shapes at the window's, their march being as long at
// every scale): a lower scale never allows less than a higher one. They
// also share one total (frameCost), each kind's pixels charged at what a view of it costs in views of plain
// fill (Limit::cost).
// What decides the world's bounds is what the frames really cost. Each world kind and the total have a floor
// and a ceiling; one measured scale of at most 1 sets every such bound, the ceiling times the scale but never
// less than the floor. A level's first frame is at the ceiling, which holds far more than ordinary content
// and no more than a frame that would freeze the game. After each drawn frame the game hands
// endFrame the processor time the drawing really took (the driver's threads and the main thread's drawing):
// above drawSeconds the scale shrinks to what would have fitted, below growBelow of it the scale grows back to
// the ceiling, and between them it holds (DrawBudget.cpp has the table and the rules). The editor measures
// nothing: its view stays at the ceiling.
// The interface kinds are begun by the game at the start of its frame, before the screens and the level's
// interface draw, in views of the window; they are not measured. The game's own interfaces are not charged.
// A screen's picture has the resolution its level gives it, whatever the window: the kinds that count
// pictures and their effects (Effects, Screens) count in views of at least a 1920 x 1080 window.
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
        const char* name;      // for the line
        int64_t draws;         // a frame's
        int64_t floorViews;    // pixels of a frame, in views: the least the measure cuts the bound to
        int64_t ceilingViews;  // the most, a level's first frame's bound
        int64_t cost;          // what a view of the kind costs of the frame's total; 0: not charged to it
        const char* unit = "views of pixels";  // what views counts, for the line
    };
    // Indexed by DrawKind. An interface kind's floor is its ceiling: it is not measured.
    static const Limit limits[int(DrawKind::Count)];
    // What the world's kinds of a frame may cost together, in views of a plain textured fill: the floor and
    // the ceiling of the total.
    static const int64_t frameCostFloor;
    static const int64_t frameCost;
    // The total is counted in parts of such a view, so that a kind's pixels are charged whole.
    static constexpr int64_t costParts = 4096;
    // The processor seconds a frame's drawing may take before the world's bounds shrink (a build with
    // checks gets more), and the share of it under which they grow back.
    static const double drawSeconds;
    static const double growBelow;

    // The renderer's frame begins over a window of windowPixels: the world's kinds are whole again, and
    // count views of the window's pixels (renderPixels, the render size's, is what a full-view request covers).
    void beginWorld(int64_t windowPixels, int64_t renderPixels);
    // The frame whose world was last begun took drawSeconds of processor time to draw: the world's bounds
    // shrink, hold or grow for the next frame.
    void endFrame(double drawSeconds);
    // The scale of the world's bounds the next frame begins with: 1 at the ceilings.
    double scale() const { return mScale; }
    // The processor seconds the last endFrame was handed.
    double measuredSeconds() const { return mMeasuredSeconds; }
    // The game's frame begins over a window of viewPixels: the interface kinds are whole again.
    void beginInterfaces(int64_t viewPixels);
    // Whether kind is one of the interface kinds, which beginInterfaces begins (and beginWorld leaves).
    static bool isInterfaceKind(DrawKind kind);
    // A level named levelId starts: its line may print again, and its bounds are at the ceilings.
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
    // The pixel limit of kind in this frame, and its ceiling.
    int64_t pixelLimit(DrawKind kind) const;
    int64_t pixelCeiling(DrawKind kind) const;
    // The bound of the frame's total in this frame, in costParts.
    int64_t costLimit() const;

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
    // At the ceilings when atCeiling, else at this frame's bounds.
    bool fitsKind(DrawKind kind, int64_t pixels, bool atCeiling = false) const;
    bool fitsTotal(DrawKind kind, int64_t pixels, bool atCeiling = false) const;
    // Whether kind is measured: one of the world's kinds.
    static bool measured(DrawKind kind) { return !isInterfaceKind(kind); }
    // take, or takeIfFits when refuseAlone.
    bool charge(DrawKind kind, int64_t pixels, bool refuseAlone);
    void refuse(DrawKind kind, int64_t pixels, bool alone, bool overTotal, bool byMeasure);

    Count mKinds[int(DrawKind::Count)];
    int64_t mViewPixels[int(DrawKind::Count)] = {};
    int64_t mCostTaken = 0;  // this frame's, of costLimit
    double mScale = 1.0;     // of the world's bounds, this frame's
    double mOverSeconds = 0.0;  // what the frame that last shrank the scale took to draw, for the line
    double mMeasuredSeconds = 0.0;
    TString mLevelId;
    bool mLinePrinted = false;
    TString mNotice;  // the line, until the game takes it
};
