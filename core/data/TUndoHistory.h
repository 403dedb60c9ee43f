// core/data/TUndoHistory.h
// A bounded list of whole-state snapshots of one TUndoable, oldest first, with a position: snapshot
// position - 1 is the current state and the ones after it are the redo states. A push drops the redo
// states, and the oldest snapshot once more than maxCount are stored, so at most maxCount + 1 are kept:
// the base state plus maxCount undo steps.
// Cost: each push copies the owner's whole state into memory. Threads: the owner's thread.
#pragma once
#include "core/containers/TArray.h"

class TMemoryStream;
class TUndoable;

class TUndoHistory
{
public:
    // An empty history (position 0) stored into ref, which the owner keeps; ref must outlive it.
    TUndoHistory(TUndoHistory*& ref, TUndoable* owner, int maxCount);
    // Frees every snapshot and sets ref to null.
    ~TUndoHistory();
    TUndoHistory(const TUndoHistory&) = delete;
    TUndoHistory& operator=(const TUndoHistory&) = delete;

    // Stores the owner's current state as the new current snapshot.
    void push();
    // Back to the previous state; nothing when there is none.
    void undo();
    // Forward to the next state; nothing when there is none.
    void redo();
    bool canUndo() const { return position > 1; }
    bool canRedo() const { return position < snapshots.count(); }
    // Deletes every snapshot; position 0.
    void clear();

    int count() const { return snapshots.count(); }
    // The current state is the one last saved: markSaved notes it, and undo and redo back to it count as
    // saved again. A saved state the history drops (past maxCount, or a redo state a push replaces) is
    // never current again, and clear forgets it too: then only the next markSaved makes the state saved.
    void markSaved() { savedIndex = position - 1; }
    bool atSavedState() const { return savedIndex >= 0 && savedIndex == position - 1; }

    TUndoable* owner;
    TArray<TMemoryStream*, 0> snapshots;
    int maxCount;
    int position = 0;
    // The snapshot of the state last saved; -1 when it is not held.
    int savedIndex = -1;

private:
    TUndoHistory*& mRef;
    void restore(int index);
};
