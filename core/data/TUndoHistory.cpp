/*
 * Keeps an owner's snapshots and moves position among them, with savedIndex corrected whenever
 * push drops or shifts the saved one.
 */
#include "core/data/TUndoHistory.h"

#include "core/data/TUndoable.h"
#include "core/streams/TMemoryStream.h"

TUndoHistory::TUndoHistory(TUndoHistory*& ref, TUndoable* owner, int maxCount)
    : owner(owner), maxCount(maxCount), mRef(ref)
{
    ref = this;
}

TUndoHistory::~TUndoHistory()
{
    clear();
    mRef = nullptr;
}

void TUndoHistory::push()
{
    while (snapshots.count() > position) {
        delete snapshots[snapshots.count() - 1];
        snapshots.removeAt(snapshots.count() - 1, true);
    }
    // Must come before the append: a new snapshot, now or at a later push, would take the dropped
    // one's index and pass for the saved state.
    if (savedIndex >= snapshots.count())
        savedIndex = -1;
    if (snapshots.count() > maxCount) {
        delete snapshots[0];
        snapshots.removeAt(0, true);
        savedIndex = savedIndex > 0 ? savedIndex - 1 : -1;
    }
    TMemoryStream* snapshot = new TMemoryStream;
    owner->saveSnapshot(*snapshot);
    snapshots.append(snapshot);
    position = snapshots.count();
}

void TUndoHistory::restore(int index)
{
    TMemoryStream* snapshot = snapshots[index];
    // A snapshot can be restored repeatedly, so each reading starts over.
    snapshot->setReadPosition(0);
    owner->restoreSnapshot(*snapshot, static_cast<int>(snapshot->size()));
}

void TUndoHistory::undo()
{
    if (!canUndo())
        return;
    // From position 3, undo restores snapshot 1 and ends at 2; redo then restores snapshot 2 and
    // ends at 3.
    position--;
    restore(position - 1);
}

void TUndoHistory::redo()
{
    if (!canRedo())
        return;
    restore(position);
    position++;
}

void TUndoHistory::clear()
{
    for (TMemoryStream* snapshot : snapshots)
        delete snapshot;
    snapshots.clear();
    position = 0;
    savedIndex = -1;
}
