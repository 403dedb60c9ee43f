// lua/TLuaState.h
// One Lua 5.1 virtual machine for one script host: the system's small-block pool behind it, the base
// (with coroutine), table, string and math libraries, native callbacks registered by global name, calls of
// global script functions by name with timing, chunk loading with error reporting, and the saved-globals
// block of a quick save.
// Scripts come with downloaded levels, so they are outside code: the machine reaches no file, no process
// and no module. dofile, loadfile and string.dump are removed, and load, loadstring and loadBuffer refuse
// precompiled chunks, whose loader trusts its input. The host's own lookups and stores of globals run
// protected, so a script's metatable on its globals can fail an operation but never end the process.
// A script may still loop forever or use much memory; an allocation the system refuses becomes Lua's
// "not enough memory" error inside the running call.
// Threads: one thread at a time; native callbacks run on the thread that called into Lua.
#pragma once
#include "core/text/TString.h"

#include <cstddef>
#include <cstdint>

struct lua_State;
struct TLuaArgs;
struct TLuaResult;
class TPoolAllocator;
class TInputStream;
class TOutputStream;

struct TLuaContext
{
    lua_State* L = nullptr; // null when no virtual machine exists
    TString lastError;      // the last failure, empty at start
};

class TLuaState
{
public:
    using Callback = void (*)(void* owner, TLuaArgs& args, TLuaResult& results);

    // Builds the pool and the virtual machine (createState).
    TLuaState();
    ~TLuaState();
    TLuaState(const TLuaState&) = delete;
    TLuaState& operator=(const TLuaState&) = delete;

    // Closes any machine and makes a new one with the sandboxed libraries. False, leaving no machine,
    // when Lua cannot make one.
    bool createState();
    // A new machine with statistics at 0; registered callbacks and globals are gone.
    void reset();
    // Leaves no machine; every later operation fails or reads defaults.
    void close();

    // Stores a closure under the global name that hands owner (read at call time) to callback.
    void registerFunction(const TString& name, Callback callback);

    // Call the global function name with no argument, a number or a string. False when it is no function
    // ("Attemt to call non-existent function: " + name) or when it fails; the error is in lastError and
    // printed.
    bool call(const TString& name);
    bool callNumber(const TString& name, float value);
    bool callString(const TString& name, const TString& text);
    // Compiles and runs code; its results are left on the stack. False with lastError on failure.
    bool runString(const TString& code);
    bool hasFunction(const TString& name);

    // Compiles the chunk under chunkName and runs it. False, with lastError, for a compile or run error and
    // for a precompiled (binary) chunk.
    bool loadBuffer(const TString& chunkName, const char* data, int size);
    // False without any message when the file cannot be opened or read.
    bool loadFile(const TString& path);
    // Reads size bytes from stream; false when they cannot be read.
    bool loadStream(const TString& chunkName, TInputStream& stream, int size);
    bool loadString(const TString& chunkName, const TString& code);

    TString getLastError() const;
    bool hasError() const;

    // Globals by name: a value of another kind reads as 0, "" or false; an error raised by a metatable on
    // the globals reads the same and is reported like a failed call.
    float getGlobalNumber(const TString& name);
    int getGlobalInt(const TString& name);
    TString getGlobalString(const TString& name);
    bool getGlobalBool(const TString& name);
    void setGlobalNumber(const TString& name, float value);
    void setGlobalInt(const TString& name, int value);
    void setGlobalString(const TString& name, const TString& value);
    void setGlobalBool(const TString& name, bool value);

    // steps <= 0: a full collection; otherwise one incremental step of that size.
    void collectGarbage(int steps);
    void printStats();

    // Writes the plain-data globals (booleans, numbers, strings, tables of them) as the saved-globals
    // block. A table met again below itself, and tables nested deeper than maxSavedDepth, are skipped.
    void saveGlobals(TOutputStream& out);
    // Reads a block and stores its pairs into the globals, raw. False, with a printed line and no global
    // changed, for a damaged block; a block that ends between two top-level entries restores those before.
    bool restoreGlobals(TInputStream& in);

    static constexpr int maxSavedDepth = 200;

    float loadTime = 0;     // ms in successful loads, summed
    float lastRunTime = 0;  // ms of the last successful call or runString
    float totalRunTime = 0;
    float lastGcTime = 0;
    float totalGcTime = 0;
    int64_t memoryBytes = 0; // net bytes the machine holds
    bool printErrors = true;
    void* owner = nullptr;   // handed to every callback
    TPoolAllocator* pool = nullptr;
    TLuaContext* context = nullptr;

private:
    static void* allocate(void* user, void* block, size_t oldSize, size_t newSize);
    static int panic(lua_State* L);
    static int dispatch(lua_State* L);

    // Records, prints (when printErrors) and pops the error value on top.
    void reportError();
    void setError(const TString& text);
    // Pushes the global name, looked up protected. False, with the error reported, when that raised.
    bool pushGlobal(const TString& name);
    // Stores the value on top under the global name (protected) and pops it.
    void storeGlobal(const TString& name);
    // The three calls: the global name with one argument (a number or a text) or none.
    bool callGlobal(const TString& name, const float* number, const TString* text);

    void writeEntry(TOutputStream& out, int depth);
    // Reads one entry into the table on top of the stack (depth is that table's nesting).
    bool readTableEntry(TInputStream& in, int depth);

    struct SavedPath;
    SavedPath* mSavedPath = nullptr; // tables being written, set only inside saveGlobals
    bool mRestoreFailed = false;     // set by readTableEntry when the block is damaged
};
