#include "lua/TLuaState.h"

#include "core/containers/TArray.h"
#include "core/data/LevelAccount.h"
#include "core/memory/TPoolAllocator.h"
#include "core/files/LevelFile.h"
#include "core/streams/TInputStream.h"
#include "core/system/Print.h"
#include "core/system/TTimer.h"
#include "lua/TLuaArgs.h"
#include "lua/TLuaResult.h"
#include "lua/TLuaSandbox.h"

#include <lua.hpp>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

float elapsedMs(const TTimer& timer)
{
    return timer.getSeconds() * 1000.0f;
}

// The lookup and the store of a global run as Lua functions under lua_pcall, so that an error raised by a
// metatable on the globals comes back as a result.
int getGlobalProtected(lua_State* L)
{
    lua_gettable(L, LUA_GLOBALSINDEX);
    return 1;
}

int setGlobalProtected(lua_State* L)
{
    lua_settable(L, LUA_GLOBALSINDEX);
    return 0;
}

// Run protected once per machine: keeps the two functions above in the registry, so that the host's
// lookups and stores push them without making a new closure (and garbage) every time.
int keepGlobalAccessors(lua_State* L)
{
    int* references = static_cast<int*>(lua_touserdata(L, 1));
    lua_pushcfunction(L, getGlobalProtected);
    references[0] = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushcfunction(L, setGlobalProtected);
    references[1] = luaL_ref(L, LUA_REGISTRYINDEX);
    return 0;
}

// The count hook runs this often; an exceeded budget is seen at most this many instructions late.
const int hookInterval = 1000;

// Allocations from this size on look at the clock.
const int64_t largeAllocation = 64 << 10;

const char* const outOfMemory = "not enough memory";

} // namespace

TLuaState::TLuaState()
    : pool(new TPoolAllocator(TPoolAllocatorConfig::scriptMachine()))
    , context(new TLuaContext())
{
    createState();
}

TLuaState::~TLuaState()
{
    close();
    delete context;
    delete pool;
}

bool TLuaState::createState()
{
    close();
    lua_State* L = lua_newstate(allocate, this);
    if (!L)
        return false;
    lua_atpanic(L, panic);
    context->L = L;
    int references[2] = {};
    if (lua_cpcall(L, TLuaSandbox::open, nullptr) != 0 || lua_cpcall(L, keepGlobalAccessors, references) != 0) {
        reportError();
        close();
        return false;
    }
    mGetGlobalReference = references[0];
    mSetGlobalReference = references[1];
    return true;
}

void TLuaState::reset()
{
    close();
    createState();
    loadTime = 0;
    lastRunTime = 0;
    totalRunTime = 0;
    lastGcTime = 0;
    totalGcTime = 0;
    memoryBytes = 0;
}

void TLuaState::close()
{
    if (context->L) {
        lua_close(context->L);
        context->L = nullptr;
    }
    mCallbackCount = 0;
    releaseHeap();
}

bool TLuaState::chargeHeap(int64_t held, bool mayRefuse)
{
    LevelAccount& account = *mFrameAccount;
    // What was charged under another level went when that level's account started anew.
    if (!heapChargedTo(account)) {
        mHeapAccount = &account;
        mHeapSerial = account.levelSerial();
        mHeapCharged = 0;
    }
    const int64_t target = (held + heapChargeStep - 1) / heapChargeStep * heapChargeStep;
    const int64_t more = target - mHeapCharged;
    if (more <= 0)
        return true;
    // Where a refusal cannot be raised, growth past the account stays uncharged until the script's own
    // next allocation, which the account refuses then: the account never passes its cap for a heap.
    if (!mayRefuse && more > LevelAccount::maxHeldBytes - account.heldBytes())
        return true;
    if (!account.charge(LevelAccount::Held::Scripts, more, "A script's memory"))
        return false;
    mHeapCharged = target;
    return true;
}

void TLuaState::settleHeap()
{
    if (heapChargedTo(*mFrameAccount)) {
        // A step is kept above what the heap holds, so that a heap that swings around a step's edge (a
        // script's garbage between collections) is not charged and given back at every run.
        const int64_t kept = (memoryBytes + heapChargeStep - 1) / heapChargeStep * heapChargeStep + heapChargeStep;
        if (kept < mHeapCharged) {
            mFrameAccount->release(LevelAccount::Held::Scripts, mHeapCharged - kept);
            mHeapCharged = kept;
            return;
        }
    }
    chargeHeap(memoryBytes, false);
}

bool TLuaState::heapChargedTo(const LevelAccount& account) const
{
    return mHeapAccount == &account && mHeapSerial == account.levelSerial();
}

void TLuaState::releaseHeap()
{
    if (mHeapAccount)
        mHeapAccount->releaseFrom(mHeapSerial, LevelAccount::Held::Scripts, mHeapCharged);
    mHeapAccount = nullptr;
    mHeapCharged = 0;
}

void TLuaState::beginRun()
{
    if (mRunDepth == 0) {
        mInstructionsRun = 0;
        mBytesRun = 0;
        mSpentBudget = nullptr;
        mRaisingBudget = false;
        mCallbackRunDepth = 0;
        mExcludedTicks = 0;
        mExcluding = false;
        mRunInstructionBudget = instructionBudget;
        float seconds = timeBudget;
        if (mFrameAccount) {
            mRunInstructionBudget = std::min(instructionBudget, mFrameAccount->frameInstructionsLeft());
            seconds = std::min(timeBudget, mFrameAccount->frameSecondsLeft());
        }
        // Compared so that a NaN budget is none; a host's budget of more than 30 years is as good as none.
        mRunTimeBudgetTicks =
            seconds > 0.0f ? int64_t(std::min(double(seconds), 1.0e9) * double(TTimer::getFrequency())) : 0;
        mNextProcessorCheck = mRunTimeBudgetTicks;
        // The wall clock first: the processor time from the mark below never passes the time it reads.
        mRunTimer.reset();
        mProcessorStart = TTimer::getThreadProcessorTicks();
        // Also gives the main thread back the normal interval after a run that ran out.
        lua_sethook(context->L, countInstructions, LUA_MASKCOUNT, hookInterval);
    }
    mRunDepth++;
}

void TLuaState::endRun()
{
    mRunDepth--;
    if (mRunDepth > 0 || !mFrameAccount)
        return;
    settleHeap();
    mFrameAccount->spendFrameInstructions(mInstructionsRun + mBytesRun / bytesPerInstruction);
    // What timeSpent counts: the run's processor time, never the wall clock's.
    const int64_t spent = processorTicksSpent();
    mFrameAccount->spendFrameSeconds(float(double(spent > 0 ? spent : 0) / double(TTimer::getFrequency())));
}

int64_t TLuaState::processorTicksSpent() const
{
    return TTimer::getThreadProcessorTicks() - mProcessorStart - mExcludedTicks;
}

TLuaState::FrameRuns::FrameRuns(TLuaState& state, LevelAccount* account)
    : mState(state)
    , mOuterAccount(state.mFrameAccount)
{
    if (account && account->frameSpent()) {
        account->noteRunSkipped();
        mSkipped = true;
        return;
    }
    // Inside a run already (a callback of this machine ticking it again) the outer run keeps its bounds.
    if (account && state.mRunDepth == 0)
        state.mFrameAccount = account;
}

TLuaState::FrameRuns::~FrameRuns()
{
    mState.mFrameAccount = mOuterAccount;
}

int TLuaState::runProtected(int arguments, int results)
{
    beginRun();
    const int status = lua_pcall(context->L, arguments, results, 0);
    endRun();
    return status;
}

const char* TLuaState::spentBudget(bool checkClock)
{
    if (mSpentBudget)
        return mSpentBudget;
    // The line gives what the run spent, rounded up, against the bound it passed, rounded down.
    const int64_t instructions = mInstructionsRun + mBytesRun / bytesPerInstruction;
    if (instructions > mRunInstructionBudget) {
        mSpentLine = TString("script exceeded its instruction budget (") + static_cast<long long>(instructions) +
                     " instructions, more than " + static_cast<long long>(mRunInstructionBudget) + ")";
    } else if (checkClock && timeSpent()) {
        const double frequency = double(TTimer::getFrequency());
        mSpentLine = "script exceeded its time budget (" +
                     TString::fromSeconds(double(mProcessorSpent) / frequency, TString::Rounding::Up) +
                     " s of processor time, more than " +
                     TString::fromSeconds(double(mRunTimeBudgetTicks) / frequency, TString::Rounding::Down) + " s)";
    } else {
        return nullptr;
    }
    mSpentBudget = mSpentLine.c_str();
    return mSpentBudget;
}

// The thread's processor time is what the script spent, but reading it is a system call (about a
// microsecond); the wall clock is read in a few tens of nanoseconds and a thread's processor time never
// passes it. So the processor time is read at the start of the run and at its end, and in between only once
// the wall clock says the budget could have been spent since the last reading: a hook or a charge costs a
// wall clock reading, and a machine busy with other work, which stretches the wall clock alone, costs a
// reading of the processor clock now and then but never charges the run.
bool TLuaState::timeSpent()
{
    const int64_t wall = mRunTimer.getElapsedTicks();
    if (wall <= mNextProcessorCheck)
        return false;
    const int64_t spent = processorTicksSpent();
    mProcessorSpent = spent;
    if (spent > mRunTimeBudgetTicks)
        return true;
    mNextProcessorCheck = wall + (mRunTimeBudgetTicks - spent);
    return false;
}

// L may be a coroutine: threads inherit the hook of the thread that made them, so a script's coroutines
// spend the same budget.
void TLuaState::countInstructions(lua_State* L, lua_Debug*)
{
    void* user = nullptr;
    lua_getallocf(L, &user);
    TLuaState* self = static_cast<TLuaState*>(user);
    // Lua code that the host runs on its own, outside a run, has no budget.
    if (self->mRunDepth == 0)
        return;
    self->mInstructionsRun += lua_gethookcount(L);
    const char* spent = self->spentBudget(true);
    if (!spent) {
        if (lua_gethookcount(L) != hookInterval)
            lua_sethook(L, countInstructions, LUA_MASKCOUNT, hookInterval);
        return;
    }
    // From now on every instruction of this thread fails, so a pcall in the script that catches the error
    // cannot keep the run going: the error comes back at the first instruction after it.
    lua_sethook(L, countInstructions, LUA_MASKCOUNT, 1);
    self->mRaisingBudget = true;
    luaL_where(L, 0);
    lua_pushstring(L, spent);
    lua_concat(L, 2);
    self->mRaisingBudget = false;
    lua_error(L);
}

int64_t TLuaState::memoryLeft(lua_State* L)
{
    void* user = nullptr;
    lua_getallocf(L, &user);
    const TLuaState* self = static_cast<const TLuaState*>(user);
    if (self->mRunDepth == 0)
        return INT64_MAX;
    int64_t left = self->memoryBudget > self->memoryBytes ? self->memoryBudget - self->memoryBytes : 0;
    // The level's account may have less room than the machine's own budget.
    if (self->mFrameAccount && self->mayRefuseAllocation()) {
        const LevelAccount& account = *self->mFrameAccount;
        const int64_t charged = self->heapChargedTo(account) ? self->mHeapCharged : 0;
        const int64_t room = std::max<int64_t>(LevelAccount::maxHeldBytes - account.heldBytes(), 0) + charged -
                             self->memoryBytes;
        left = std::min(left, std::max<int64_t>(room, 0));
    }
    return left;
}

void TLuaState::refuseMemory(lua_State* L, int64_t bytes)
{
    void* user = nullptr;
    lua_getallocf(L, &user);
    TLuaState* self = static_cast<TLuaState*>(user);
    if (self->mRunDepth == 0 || !self->mFrameAccount || !self->mayRefuseAllocation())
        return;
    const int64_t machineLeft = self->memoryBudget > self->memoryBytes ? self->memoryBudget - self->memoryBytes : 0;
    if (bytes > machineLeft)
        return;
    // Past the account's room by memoryLeft: the charge is refused, and nothing is charged.
    self->chargeHeap(self->memoryBytes + bytes, true);
}

bool TLuaState::budgetSpent(lua_State* L)
{
    void* user = nullptr;
    lua_getallocf(L, &user);
    TLuaState* self = static_cast<TLuaState*>(user);
    return self->mRunDepth > 0 && self->spentBudget(true);
}

int64_t TLuaState::patternStepBudgetOf(lua_State* L)
{
    void* user = nullptr;
    lua_getallocf(L, &user);
    return static_cast<const TLuaState*>(user)->patternStepBudget;
}

void TLuaState::chargeSteps(lua_State* L, int64_t steps)
{
    void* user = nullptr;
    lua_getallocf(L, &user);
    TLuaState* self = static_cast<TLuaState*>(user);
    if (self->mRunDepth == 0 || steps <= 0)
        return;
    self->mInstructionsRun += steps;
    // A short loop of calls would otherwise run hookInterval instructions, each a call, before the hook
    // looked at the budgets again.
    if (self->spentBudget(true))
        lua_sethook(L, countInstructions, LUA_MASKCOUNT, 1);
}

void TLuaState::chargeBytes(lua_State* L, int64_t bytes)
{
    void* user = nullptr;
    lua_getallocf(L, &user);
    TLuaState* self = static_cast<TLuaState*>(user);
    if (self->mRunDepth == 0 || bytes <= 0)
        return;
    self->mBytesRun += bytes;
    if (self->spentBudget(true))
        lua_sethook(L, countInstructions, LUA_MASKCOUNT, 1);
}

TLuaState::ExcludedTime::ExcludedTime(TLuaState& state) : mState(state)
{
    if (state.mRunDepth == 0 || state.mExcluding)
        return;
    state.mExcluding = true;
    mStart = TTimer::getThreadProcessorTicks();
}

// A load that ends in a script error (none does: the loaders report failures as results) would leave
// mExcluding set until the next run begins, which only keeps later loads of that run counted.
TLuaState::ExcludedTime::~ExcludedTime()
{
    if (mStart < 0)
        return;
    mState.mExcludedTicks += TTimer::getThreadProcessorTicks() - mStart;
    mState.mExcluding = false;
}

void* TLuaState::allocate(void* user, void* block, size_t oldSize, size_t newSize)
{
    TLuaState* self = static_cast<TLuaState*>(user);
    if (newSize == 0) {
        self->pool->free(block);
        self->memoryBytes -= int64_t(oldSize);
        return nullptr;
    }
    if (!block)
        oldSize = 0;
    if (newSize <= oldSize) {
        // A block never shrinks in place and never moves to a smaller bank.
        self->memoryBytes -= int64_t(oldSize - newSize);
        return block;
    }
    // The pool counts sizes in int. A refusal keeps the old block: Lua raises "not enough memory" then.
    if (newSize > size_t(INT_MAX))
        return nullptr;
    // Past the budget Lua raises "not enough memory" in the running script. Outside a run the host itself
    // allocates, unprotected, where a refusal would end the process.
    if (self->mRunDepth > 0 && self->memoryBytes + int64_t(newSize - oldSize) > self->memoryBudget)
        return nullptr;
    // The bytes a run allocates are work it asked for (a concatenation is one instruction however long).
    // Once it has spent a budget its allocations are refused, so that it ends at the next one and not only
    // at the next count hook; the error is reported under the budget's name. Not inside a native callback,
    // whose C++ frames Lua's error would jump over. The clock is read only for large blocks, which take
    // long enough to copy that the read does not matter.
    if (self->mRunDepth > 0 && !self->mRaisingBudget) {
        const int64_t growth = int64_t(newSize - oldSize);
        self->mBytesRun += growth;
        if (self->mRunDepth != self->mCallbackRunDepth && self->spentBudget(growth >= largeAllocation))
            return nullptr;
    }
    // The level's account holds the heap as it grows.
    if (self->mFrameAccount) {
        const int64_t held = self->memoryBytes + int64_t(newSize - oldSize);
        if (held > self->mHeapCharged && !self->chargeHeap(held, self->mayRefuseAllocation()))
            return nullptr;
    }
    // Growth moves the content to a fresh block (a pool block large enough stays, a heap block may grow
    // where it lies).
    void* fresh = block ? self->pool->realloc(block, int(newSize)) : self->pool->alloc(int(newSize));
    if (!fresh)
        return nullptr;
    self->memoryBytes += int64_t(newSize) - int64_t(oldSize);
    return fresh;
}

int TLuaState::panic(lua_State* L)
{
    const char* error = lua_tostring(L, -1);
    printText(TString("LUA PANIC: unprotected error in call to Lua API: ") + (error ? error : "") + "\n");
    return 0;
}

// Every script frame calls native functions, so a call reads as little as it can: the machine's allocator
// data is the state, and the first dispatchSlots registrations each get a function of their own that knows
// its callback's slot. Later ones carry the callback in their closure's one upvalue.
template <int Slot>
int TLuaState::dispatchSlot(lua_State* L)
{
    void* user = nullptr;
    lua_getallocf(L, &user);
    TLuaState* self = static_cast<TLuaState*>(user);
    return self->invoke(L, self->mCallbacks[Slot]);
}

int TLuaState::dispatch(lua_State* L)
{
    void* user = nullptr;
    lua_getallocf(L, &user);
    Callback callback = reinterpret_cast<Callback>(lua_touserdata(L, lua_upvalueindex(1)));
    return static_cast<TLuaState*>(user)->invoke(L, callback);
}

int TLuaState::invoke(lua_State* L, Callback callback)
{
    TLuaArgs args;
    args.L = L;
    args.count = lua_gettop(L);
    TLuaResult results;
    results.L = L;
    // The callback's time counts as the run's, without a clock read here: the count hook and the charges of
    // the costly functions read the clock.
    // Not restored when the callback raises a script error: beginRun starts it afresh.
    const int outerCallbackRunDepth = mCallbackRunDepth;
    mCallbackRunDepth = mRunDepth;
    callback(owner, args, results);
    mCallbackRunDepth = outerCallbackRunDepth;
    return results.count;
}

template <int... Slots>
const TLuaState::NativeFunction* TLuaState::slotDispatchers(std::integer_sequence<int, Slots...>)
{
    static const NativeFunction table[] = {&dispatchSlot<Slots>...};
    return table;
}

void TLuaState::setError(const TString& text)
{
    context->lastError = text;
    if (printErrors)
        printText(text + "\n");
}

void TLuaState::reportError()
{
    lua_State* L = context->L;
    const char* error = lua_tostring(L, -1);
    // An allocation refused because the run had spent a budget raised Lua's memory error.
    if (error && mSpentBudget && std::strcmp(error, outOfMemory) == 0)
        error = mSpentBudget;
    setError(error ? TString(error) : TString("(error object is not a string)"));
    lua_pop(L, 1);
}

bool TLuaState::pushGlobal(const TString& name)
{
    lua_State* L = context->L;
    lua_rawgeti(L, LUA_REGISTRYINDEX, mGetGlobalReference);
    lua_pushstring(L, name.c_str());
    if (runProtected(1, 1) != 0) {
        reportError();
        return false;
    }
    return true;
}

void TLuaState::storeGlobal(const TString& name)
{
    lua_State* L = context->L;
    lua_rawgeti(L, LUA_REGISTRYINDEX, mSetGlobalReference);
    lua_insert(L, -2);
    lua_pushstring(L, name.c_str());
    lua_insert(L, -2);
    if (runProtected(2, 0) != 0)
        reportError();
}

void TLuaState::registerFunction(const TString& name, Callback callback)
{
    lua_State* L = context->L;
    if (!L)
        return;
    const int slot = mCallbackCount;
    if (slot < dispatchSlots) {
        mCallbacks[slot] = callback;
        mCallbackCount++;
        lua_pushcfunction(L, slotDispatchers(std::make_integer_sequence<int, dispatchSlots>())[slot]);
    } else {
        lua_pushlightuserdata(L, reinterpret_cast<void*>(callback));
        lua_pushcclosure(L, dispatch, 1);
    }
    storeGlobal(name);
}

bool TLuaState::callGlobal(const TString& name, const float* number, const TString* text)
{
    lua_State* L = context->L;
    if (!L)
        return false;
    TTimer timer;
    // The lookup and the call are one run: one reading of the processor clock at each end, and a
    // metatable's work in the lookup counts against the call's budgets.
    beginRun();
    if (!pushGlobal(name)) {
        endRun();
        return false;
    }
    if (!lua_isfunction(L, -1)) {
        endRun();
        setError("Attemt to call non-existent function: " + name);
        lua_settop(L, 0);
        return false;
    }
    int arguments = 0;
    if (number) {
        lua_pushnumber(L, *number);
        arguments = 1;
    } else if (text) {
        lua_pushstring(L, text->c_str());
        arguments = 1;
    }
    const bool called = runProtected(arguments, 0) == 0;
    endRun();
    if (!called) {
        reportError();
        return false;
    }
    lastRunTime = elapsedMs(timer);
    totalRunTime += lastRunTime;
    return true;
}

bool TLuaState::call(const TString& name)
{
    return callGlobal(name, nullptr, nullptr);
}

bool TLuaState::callNumber(const TString& name, float value)
{
    return callGlobal(name, &value, nullptr);
}

bool TLuaState::callString(const TString& name, const TString& text)
{
    return callGlobal(name, nullptr, &text);
}

bool TLuaState::runString(const TString& code)
{
    lua_State* L = context->L;
    if (!L)
        return false;
    TTimer timer;
    const char* text = code.c_str();
    if (TLuaSandbox::isBinaryChunk(text, std::strlen(text))) {
        setError(TLuaSandbox::binaryChunkRefused);
        return false;
    }
    beginRun();
    const bool ran = luaL_loadstring(L, text) == 0 && lua_pcall(L, 0, LUA_MULTRET, 0) == 0;
    endRun();
    if (!ran) {
        reportError();
        return false;
    }
    lastRunTime = elapsedMs(timer);
    totalRunTime += lastRunTime;
    return true;
}

bool TLuaState::hasFunction(const TString& name)
{
    lua_State* L = context->L;
    if (!L || !pushGlobal(name))
        return false;
    const bool function = lua_isfunction(L, -1);
    lua_pop(L, 1);
    return function;
}

bool TLuaState::loadBuffer(const TString& chunkName, const char* data, int size)
{
    lua_State* L = context->L;
    if (!L || size < 0)
        return false;
    TTimer timer;
    if (TLuaSandbox::isBinaryChunk(data, size_t(size))) {
        setError(TString(TLuaSandbox::binaryChunkRefused) + ": " + chunkName);
        return false;
    }
    beginRun();
    const bool ran = luaL_loadbuffer(L, data, size_t(size), chunkName.c_str()) == 0 && lua_pcall(L, 0, 0, 0) == 0;
    endRun();
    if (!ran) {
        reportError();
        return false;
    }
    loadTime += elapsedMs(timer);
    return true;
}

bool TLuaState::loadFile(const TString& path)
{
    LevelFile file;
    if (!file.open(LevelFileKind::Script, path))
        return false;
    return loadStream(path, file, int(file.size()));
}

bool TLuaState::loadStream(const TString& chunkName, TInputStream& stream, int size)
{
    if (size < 0)
        return false;
    TArray<char> buffer;
    buffer.resize(size);
    if (size > 0 && !stream.readData(buffer.data(), uint64_t(size)))
        return false;
    return loadBuffer(chunkName, buffer.data(), size);
}

bool TLuaState::loadString(const TString& chunkName, const TString& code)
{
    return loadBuffer(chunkName, code.c_str(), code.length());
}

TString TLuaState::getLastError() const
{
    return context->lastError;
}

bool TLuaState::hasError() const
{
    return context->lastError.length() > 0;
}

float TLuaState::getGlobalNumber(const TString& name)
{
    lua_State* L = context->L;
    if (!L || !pushGlobal(name))
        return 0;
    const float value = float(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return value;
}

int TLuaState::getGlobalInt(const TString& name)
{
    lua_State* L = context->L;
    if (!L || !pushGlobal(name))
        return 0;
    const int value = int(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return value;
}

TString TLuaState::getGlobalString(const TString& name)
{
    lua_State* L = context->L;
    if (!L || !pushGlobal(name))
        return TString();
    TString value;
    if (lua_isstring(L, -1))
        value = lua_tostring(L, -1);
    lua_pop(L, 1);
    return value;
}

bool TLuaState::getGlobalBool(const TString& name)
{
    lua_State* L = context->L;
    if (!L || !pushGlobal(name))
        return false;
    const bool value = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return value;
}

void TLuaState::setGlobalNumber(const TString& name, float value)
{
    if (!context->L)
        return;
    lua_pushnumber(context->L, value);
    storeGlobal(name);
}

void TLuaState::setGlobalInt(const TString& name, int value)
{
    if (!context->L)
        return;
    lua_pushinteger(context->L, value);
    storeGlobal(name);
}

void TLuaState::setGlobalString(const TString& name, const TString& value)
{
    if (!context->L)
        return;
    lua_pushstring(context->L, value.c_str());
    storeGlobal(name);
}

void TLuaState::setGlobalBool(const TString& name, bool value)
{
    if (!context->L)
        return;
    lua_pushboolean(context->L, value);
    storeGlobal(name);
}

void TLuaState::collectGarbage(int steps)
{
    if (!context->L)
        return;
    TTimer timer;
    if (steps <= 0)
        lua_gc(context->L, LUA_GCCOLLECT, 0);
    else
        lua_gc(context->L, LUA_GCSTEP, steps);
    lastGcTime = elapsedMs(timer);
    totalGcTime += lastGcTime;
}

void TLuaState::printStats()
{
    char memory[64];
    std::snprintf(memory, sizeof memory, "%.2f", double(memoryBytes) / 1024.0);
    printText(TString("Load time: ") + loadTime + " ms\n");
    printText(TString("Last running time: ") + lastRunTime + " ms\n");
    printText(TString("Total running time: ") + totalRunTime + "ms\n");
    printText(TString("Last GC time: ") + lastGcTime + " ms\n");
    printText(TString("Total GC time: ") + totalGcTime + "ms\n");
    printText(TString("Total memory allocated: ") + memory + "kb\n");
    printText("Allocator stats: \n");
    pool->printStats();
}
