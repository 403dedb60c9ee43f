// core/data/TUndoable.h
// An object whose undo keeps whole snapshots of its state: TUndoHistory asks it to write its state into a
// stream and, on undo or redo, to take a stored state back.
// Threads: whatever the object's own rule is.
#pragma once

class TInputStream;
class TOutputStream;

class TUndoable
{
public:
    virtual ~TUndoable() = default;
    // Replaces the object's state by the size bytes of a snapshot that saveSnapshot wrote.
    virtual void restoreSnapshot(TInputStream& stream, int size) = 0;
    // Writes the object's whole state.
    virtual void saveSnapshot(TOutputStream& stream) = 0;
};
