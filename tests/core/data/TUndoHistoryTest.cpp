#include "core/data/TUndoHistory.h"
#include "core/data/TUndoable.h"
#include "core/streams/TMemoryStream.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// State: one int, written as four bytes.
class Counter : public TUndoable
{
public:
    void restoreSnapshot(TInputStream& stream, int size) override
    {
        ASSERT_EQ(size, 4);
        ASSERT_TRUE(stream.read(&value, 4));
    }
    void saveSnapshot(TOutputStream& stream) override { stream.write(&value, 4); }
    int value = 0;
};

// One step of a sequence: 'p' sets value to the step's number and pushes, 'u' undoes, 'r' redoes, 's' marks
// the state saved, 'c' clears.
struct Step
{
    char op;
    int value;
};

struct Case
{
    const char* name;
    std::vector<Step> steps;
    int count, position, value;
    bool canUndo, canRedo;
};

std::vector<Step> pushes(int first, int n)
{
    std::vector<Step> steps;
    for (int i = 0; i < n; i++)
        steps.push_back({'p', first + i});
    return steps;
}

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<Step> repeat(char op, int n)
{
    return std::vector<Step>(n, Step{op, 0});
}

// Runs steps on history, whose snapshots hold counter.
void apply(const std::vector<Step>& steps, TUndoHistory& history, Counter& counter)
{
    for (const Step& step : steps) {
        if (step.op == 'p') {
            counter.value = step.value;
            history.push();
        } else if (step.op == 'u') {
            history.undo();
        } else if (step.op == 'r') {
            history.redo();
        } else if (step.op == 's') {
            history.markSaved();
        } else {
            history.clear();
        }
    }
}

} // namespace

TEST(TUndoHistory, keepsTheBasePlusMaxCountStates)
{
    const Case cases[] = {
        {"base only", pushes(0, 1) + repeat('u', 1) + repeat('r', 1), 1, 1, 0, false, false},
        // 70 pushes after the base: the base and the five oldest pushes are gone; 64 undos reach push 6.
        {"70 pushes", pushes(0, 71), 65, 65, 70, true, false},
        {"undo to the oldest", pushes(0, 71) + repeat('u', 100), 65, 1, 6, false, true},
        {"undo then push", pushes(0, 4) + repeat('u', 2) + pushes(10, 1), 3, 3, 10, true, false},
        {"undo redo pair", pushes(0, 4) + repeat('u', 2) + repeat('r', 1), 4, 3, 2, true, true},
        {"redo past the end", pushes(0, 4) + repeat('u', 1) + repeat('r', 5), 4, 4, 3, true, false},
        {"clear", pushes(0, 4) + repeat('c', 1), 0, 0, 3, false, false},
    };
    for (const Case& c : cases) {
        Counter counter;
        TUndoHistory* history = nullptr;
        new TUndoHistory(history, &counter, 64);
        apply(c.steps, *history, counter);
        EXPECT_EQ(history->count(), c.count) << c.name;
        EXPECT_EQ(history->position, c.position) << c.name;
        EXPECT_EQ(counter.value, c.value) << c.name;
        EXPECT_EQ(history->canUndo(), c.canUndo) << c.name;
        EXPECT_EQ(history->canRedo(), c.canRedo) << c.name;
        delete history;
        EXPECT_EQ(history, nullptr);
    }
}

// The saved mark: 's' marks the current state saved. Whether the state reached is the saved one.
TEST(TUndoHistory, theSavedStateIsKnownAgainOnlyWhileItIsHeld)
{
    struct SavedCase
    {
        const char* name;
        std::vector<Step> steps;
        bool atSaved;
    };
    const SavedCase cases[] = {
        {"nothing marked", pushes(0, 1), false},
        {"marked", pushes(0, 1) + repeat('s', 1), true},
        {"a push after the mark", pushes(0, 1) + repeat('s', 1) + pushes(1, 1), false},
        {"undone back to the mark", pushes(0, 1) + repeat('s', 1) + pushes(1, 2) + repeat('u', 2), true},
        {"undone past the mark", pushes(0, 2) + repeat('s', 1) + repeat('u', 1), false},
        {"redone back to the mark", pushes(0, 3) + repeat('s', 1) + repeat('u', 2) + repeat('r', 2), true},
        // The marked state was a redo state that the push dropped: the same position is another state.
        {"the mark's state replaced", pushes(0, 3) + repeat('s', 1) + repeat('u', 1) + pushes(9, 1), false},
        // 70 pushes after the marked base: the base is gone, and no undo reaches it.
        {"the mark's state dropped as the oldest", pushes(0, 1) + repeat('s', 1) + pushes(1, 70) + repeat('u', 100),
         false},
        // The oldest snapshots go while the mark's state stays: it is still found.
        {"the mark kept past the oldest's drop", pushes(0, 10) + repeat('s', 1) + pushes(10, 60) + repeat('u', 60),
         true},
        {"cleared", pushes(0, 1) + repeat('s', 1) + repeat('c', 1) + pushes(0, 1), false},
    };
    for (const SavedCase& c : cases) {
        SCOPED_TRACE(c.name);
        Counter counter;
        TUndoHistory* history = nullptr;
        new TUndoHistory(history, &counter, 64);
        apply(c.steps, *history, counter);
        EXPECT_EQ(history->atSavedState(), c.atSaved);
        delete history;
    }
}
