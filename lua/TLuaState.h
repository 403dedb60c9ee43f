// lua/TLuaState.h
// One Lua 5.1 virtual machine for one script host: the system's small-block pool behind it, the base
// (with coroutine), table, string and math libraries, native callbacks registered by global name, calls of
// global script functions by name with timing, chunk loading with error reporting, and the saved-globals
// block of a quick save.
// Scripts come with downloaded levels, so they are outside code: the machine reaches no file, no process
// and no module. dofile, loadfile and string.dump are removed, and load, loadstring and loadBuffer refuse
// precompiled chunks, whose loader trusts its input. The host's own lookups and stores of globals run
// protected, so a script's metatable on its globals can fail an operation but never end the process.
// Every run of script code the host starts (a call with the lookup of its function, runString, a load, a
// protected lookup or store of a global) has three budgets: instructionBudget virtual-machine instructions, memoryBudget bytes held by the machine and
// timeBudget seconds. Past any, that run ends with a script error naming it ("script exceeded its
// instruction budget", "script exceeded its time budget", each followed by what the run spent and the
// bound it passed, or Lua's "not enough memory") and the machine stays usable. An allocation the system
// refuses ends the run the same way.
// One instruction can ask for far more native work than an instruction's worth, so the work of library
// calls is charged as instructions: every byte the machine allocates and every byte a library function
// makes or scans counts as 1 / bytesPerInstruction of an instruction, the element moves of table.insert,
// remove and sort count one each, and the pattern functions count their own steps (one call ends with a
// script error past patternStepBudget). The game's functions whose work grows with their arguments or
// with the level charge it the same way (chargeSteps, chargeBytes). These charges keep the bound
// deterministic; the time budget is the safety net for the work that nothing charges (the count hook, the
// charges and large allocations look at the clock). It counts the processor time the run's thread spends,
// from the run's first instruction to its last, inside the game's functions too, so that no function
// called in a loop can hold a frame; the wall clock is never charged, so a machine busy with other work
// neither ends a script nor spends a level's budget (the wall clock only says when the processor clock,
// a system call, is worth reading). The one time left out is that of a first load into a bounded cache
// (ExcludedTime): a font, image or sound a script names is loaded once, so a loop cannot repeat it, and a
// slow disk must not end the script that asked for it.
// A level's scripts are bound together as well: every run a level's host makes (its main chunks, "init",
// "tick", "update", "draw" and "handleCommand", inside FrameRuns) shares the budget in force of the
// level's account (core/data/LevelAccount.h): the drawn frame's, or the load's while a load the player
// asked for runs, however many scripts, runs and fixed steps it holds. Each such run is bounded by the
// smaller of its own budgets and what the budget in force has left, of time and of instructions, and
// takes what it spent off it at its end. The instructions are held apart from the time so that a level's
// looping script ends by a count, at the same instruction on every machine, and not by whatever the
// clock read; the time stays the net for the work nothing charges.
// The machine's heap is the level's to hold as well: while a run of the level's code or its host's work
// for it (inside FrameRuns) makes the heap grow, the growth is charged to the level's account (kind
// Scripts, in steps of heapChargeStep), so that many scripts together hold no more than one account
// however each stays within its own memoryBudget. Past the account a run's allocation is refused as one
// past memoryBudget is (Lua's "not enough memory", with the account's line); the host's own allocations
// and those inside the game's functions, where no error may be raised, are charged while the account has
// room and otherwise left for the script's next allocation to meet. What the heap gave back is given back
// to the account at the end of each outermost run (but a step) and when the machine closes, only to the
// level it was charged under: the account a machine charged must outlive the machine or that level.
// Threads: one thread at a time; native callbacks run on the thread that called into Lua.
#pragma once
#include "core/system/TTimer.h"
#include "core/text/TString.h"

#include <cstddef>
#include <cstdint>
#include <utility>

struct lua_State;
struct lua_Debug;
struct TLuaArgs;
struct TLuaResult;
class TPoolAllocator;
class LevelAccount;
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
    // block. A table met again below itself, and tables nested deeper than maxSavedDepth, are skipped. A
    // block that would pass savedGlobalsBudget bytes ends there, still readable, with a printed line.
    void saveGlobals(TOutputStream& out);
    // Reads a block and stores its pairs into the globals, raw. False, with a printed line and no global
    // changed, for a damaged block; a block that ends between two top-level entries restores those before.
    bool restoreGlobals(TInputStream& in);

    static constexpr int maxSavedDepth = 200;
    // A block that would grow past savedGlobalsBudget is cut there with a printed line: a table reached
    // along many paths is written once per path, which can double the block with every level of sharing.
    static constexpr int64_t defaultSavedGlobalsBudget = int64_t(4) << 20;

    // About half a second of plain Lua on a desktop core, hundreds of times a heavy frame's work and far
    // more than a voxel script spends building a level; a host that needs another bound sets its own.
    static constexpr int64_t defaultInstructionBudget = 200000000;
    // A byte copied or scanned by native code costs far less than an instruction; at 16 the instruction
    // budget allows 3.2 GB of such work a run, again about half a second.
    static constexpr int64_t bytesPerInstruction = 16;
    // Seconds of one run, the game's functions included: no call from the game may hold a frame longer,
    // whatever work it asks of the library or of the game.
    static constexpr float defaultTimeBudget = 1.0f;
    static constexpr int64_t defaultMemoryBudget = int64_t(256) << 20;
    // The heap is charged to a level's account in steps of this many bytes: a step is a few hundred small
    // allocations, so the account is asked rarely, and a script's machine costs a step or two.
    static constexpr int64_t heapChargeStep = 64 * 1024;
    // Steps of one call of string.find, match, gsub or a gmatch iterator: about a tenth of a second, far
    // more than a level's text processing takes and far less than a backtracking pattern could.
    static constexpr int64_t defaultPatternStepBudget = 10000000;

    // The memory the running script may still take: what is left of memoryBudget inside a run, and no
    // bound outside one (the host's own pushes must not fail). For the machine's library functions.
    static int64_t memoryLeft(lua_State* L);
    // A library function refuses the running script bytes past memoryLeft before it allocates them: when
    // the level's account had less room than the machine's own budget, the account refuses the bytes as
    // it refuses an allocation, with its one line.
    static void refuseMemory(lua_State* L, int64_t bytes);
    // True inside a run that has spent its instructionBudget or its timeBudget.
    static bool budgetSpent(lua_State* L);
    // The steps one pattern call may take.
    static int64_t patternStepBudgetOf(lua_State* L);
    // Native work done for the script: steps (a pattern step, an element moved) count as instructions,
    // bytes as 1 / bytesPerInstruction of one. Inside a run they count against instructionBudget, and once
    // a budget is spent the script's next instruction ends the run, so that a script cannot hang the game
    // by calling a costly function in a loop. For the machine's library functions and the game's costly
    // callbacks (their TLuaArgs carry L); a charge also looks at the clock, which an ordinary call does not.
    static void chargeSteps(lua_State* L, int64_t steps);
    static void chargeBytes(lua_State* L, int64_t bytes);

    // Made around the first load of an asset into a bounded cache: the processor time until it is
    // destroyed does not count against the running script's time budget. Nothing outside a run; inside another, the outer
    // one leaves the time out.
    class ExcludedTime
    {
    public:
        explicit ExcludedTime(TLuaState& state);
        ~ExcludedTime();
        ExcludedTime(const ExcludedTime&) = delete;
        ExcludedTime& operator=(const ExcludedTime&) = delete;

    private:
        TLuaState& mState;
        int64_t mStart = -1; // the clock at the start; -1 when this one leaves nothing out
    };

    // Made by a level's host around the script code it runs, whatever the entry: the outermost runs made
    // while it lives share account's budget in force, the frame's or a load's (nothing with a null
    // account). skipped() is true, with the skip noted on the account, when that budget was spent before:
    // the host runs nothing then, and the script keeps its state for the next frame.
    class FrameRuns
    {
    public:
        FrameRuns(TLuaState& state, LevelAccount* account);
        ~FrameRuns();
        FrameRuns(const FrameRuns&) = delete;
        FrameRuns& operator=(const FrameRuns&) = delete;
        bool skipped() const { return mSkipped; }

    private:
        TLuaState& mState;
        LevelAccount* mOuterAccount = nullptr;
        bool mSkipped = false;
    };

    float loadTime = 0;     // ms in successful loads, summed
    float lastRunTime = 0;  // ms of the last successful call or runString
    float totalRunTime = 0;
    float lastGcTime = 0;
    float totalGcTime = 0;
    int64_t memoryBytes = 0; // net bytes the machine holds
    int64_t instructionBudget = defaultInstructionBudget; // per run of script code; kept across reset
    int64_t memoryBudget = defaultMemoryBudget;           // bytes held while script code runs; kept across reset
    int64_t patternStepBudget = defaultPatternStepBudget; // per call of a pattern function; kept across reset
    float timeBudget = defaultTimeBudget;                 // seconds per run of script code; kept across reset
    int64_t savedGlobalsBudget = defaultSavedGlobalsBudget; // bytes of one saved-globals block
    bool printErrors = true;
    void* owner = nullptr;   // handed to every callback
    TPoolAllocator* pool = nullptr;
    TLuaContext* context = nullptr;

private:
    static void* allocate(void* user, void* block, size_t oldSize, size_t newSize);
    static int panic(lua_State* L);
    // Native calls: dispatchSlot<Slot> calls mCallbacks[Slot]; dispatch, past the slots, calls the callback
    // in its closure's upvalue. Both find this state through the allocator's user data.
    using NativeFunction = int (*)(lua_State* L);
    static constexpr int dispatchSlots = 256;
    template <int Slot>
    static int dispatchSlot(lua_State* L);
    static int dispatch(lua_State* L);
    int invoke(lua_State* L, Callback callback);
    template <int... Slots>
    static const NativeFunction* slotDispatchers(std::integer_sequence<int, Slots...>);
    // The count hook: adds the instructions run and ends the run once a budget is spent.
    static void countInstructions(lua_State* L, lua_Debug* ar);
    // The message of the budget the run in progress has spent, null while none is. checkClock also reads
    // the clock (a few tens of nanoseconds, too much for every small allocation).
    const char* spentBudget(bool checkClock);
    // The run has spent its time budget in its thread's processor time, ExcludedTime left out. Reads the
    // processor clock only once the wall clock says the budget could have been spent.
    bool timeSpent();
    // The processor time the outermost run in progress has spent so far, ExcludedTime left out, in clock
    // ticks (a system call).
    int64_t processorTicksSpent() const;

    // A run of script code starts and ends around every protected call and load the host makes; only the
    // outermost one (a callback may call back into the host) starts the budgets afresh.
    void beginRun();
    void endRun();
    // Charges the heap's growth to held bytes to mFrameAccount: false, with nothing charged, when the
    // account refuses and mayRefuse; without mayRefuse, growth the account has no room for is left
    // uncharged (true).
    bool chargeHeap(int64_t held, bool mayRefuse);
    // Brings the charge to what the heap holds now, after a run.
    void settleHeap();
    // Gives back all that is charged, to the level it was charged under only.
    void releaseHeap();
    // mHeapCharged is on account, under the level it runs now.
    bool heapChargedTo(const LevelAccount& account) const;
    // An allocation of a run may be refused here: a refusal raises Lua's error, which must not jump over
    // a native callback's frames, nor over the message of a spent budget being built.
    bool mayRefuseAllocation() const
    {
        return mRunDepth > 0 && mRunDepth != mCallbackRunDepth && !mRaisingBudget;
    }
    // lua_pcall inside a run.
    int runProtected(int arguments, int results);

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

    // The registry keys of the protected global lookup and store functions of the current machine.
    int mGetGlobalReference = 0;
    int mSetGlobalReference = 0;

    // By slot, of the current machine; inside the state, one load away from it.
    Callback mCallbacks[dispatchSlots] = {};
    int mCallbackCount = 0;

    struct SavedPath;
    SavedPath* mSavedPath = nullptr; // tables being written, set only inside saveGlobals
    int mRunDepth = 0;               // runs of script code in progress, nested through callbacks
    LevelAccount* mFrameAccount = nullptr; // whose frame the runs share, set by FrameRuns
    // The level account the heap is charged to, under which level serial, and how much (a multiple of
    // heapChargeStep); mHeapCharged is 0 while nothing is.
    LevelAccount* mHeapAccount = nullptr;
    int64_t mHeapSerial = 0;
    int64_t mHeapCharged = 0;
    int64_t mRunInstructionBudget = 0; // of the outermost run in progress: its own, or the frame's left
    int64_t mRunTimeBudgetTicks = 0;   // the same for its processor time, in clock ticks
    int64_t mInstructionsRun = 0;    // in the outermost run in progress, charged steps included
    int64_t mBytesRun = 0;           // allocated and charged bytes in the outermost run in progress
    // The wall clock, started with the outermost run in progress: only to know when the processor clock
    // is worth reading (timeSpent), never charged.
    TTimer mRunTimer;
    const char* mSpentBudget = nullptr; // the message of the budget that run has spent: mSpentLine, or null
    TString mSpentLine;              // that message with its figures: what the run spent, and its bound
    int64_t mProcessorSpent = 0;     // the run's processor ticks at the last reading of timeSpent
    bool mRaisingBudget = false;     // while the count hook builds that message, which must not be refused
    int mCallbackRunDepth = 0;       // mRunDepth where the innermost native callback in progress runs
    int64_t mExcludedTicks = 0;      // processor ticks of that run left out by ExcludedTime
    bool mExcluding = false;         // an ExcludedTime is in progress
    // The thread's processor clock when that run began, and the wall clock's reading of the run up to
    // which its processor time cannot have passed its budget (timeSpent).
    int64_t mProcessorStart = 0;
    int64_t mNextProcessorCheck = 0;
    bool mRestoreFailed = false;     // set by readTableEntry when the block is damaged
};
