// core/data/LevelAccount.cpp
#include "core/data/LevelAccount.h"

#include "core/system/Print.h"

namespace {

const char* heldName(LevelAccount::Held kind)
{
    switch (kind) {
    case LevelAccount::Held::Sounds: return "sounds";
    case LevelAccount::Held::Images: return "images";
    case LevelAccount::Held::Texts: return "texts";
    case LevelAccount::Held::Registry: return "registry keys";
    case LevelAccount::Held::Files: return "files";
    case LevelAccount::Held::Content: return "content";
    case LevelAccount::Held::Scripts: return "script memory";
    // Count sizes the per-kind array and is no kind of its own.
    case LevelAccount::Held::Count: break;
    }
    return "";
}

// The level as the lines name it.
TString levelName(const TString& levelId)
{
    return levelId.length() == 0 ? TString("the level") : TString("level ") + levelId;
}

} // namespace

void LevelAccount::startLevel(const TString& levelId)
{
    // Starting from a fresh account resets every member that is not copied below, so a new member
    // restarts with each level unless it is carried over here.
    LevelAccount next;
    next.mLevelId = levelId;
    next.mLevelSerial = mLevelSerial + 1;
    // The budget in force belongs to the frame or the load running, which the new level runs in.
    next.mFrameSecondsLeft = mFrameSecondsLeft;
    next.mFrameInstructionsLeft = mFrameInstructionsLeft;
    // A LoadRuns may be alive around this call. The assignment below writes into the same object,
    // so its pointer stays good, and the copied flag keeps a nested LoadRuns from opening a second
    // load budget.
    next.mInLoad = mInLoad;
    next.mRunSeconds = mRunSeconds;
    *this = next;
}

void LevelAccount::beginFrame()
{
    // The budget is set, not added to, so neither time left over nor an overspend passes into the
    // next frame.
    mFrameSecondsLeft = frameSeconds;
    mFrameInstructionsLeft = frameInstructions;
}

float LevelAccount::frameSecondsLeft() const
{
    // The member goes below zero when a run takes more than was left, since spending subtracts the
    // full amount; callers see 0.
    return mFrameSecondsLeft > 0.0f ? mFrameSecondsLeft : 0.0f;
}

void LevelAccount::spendFrameSeconds(float seconds)
{
    // Written as a negation so that NaN is turned away along with zero and negative times; once
    // subtracted, it would stay in both sums.
    if (!(seconds > 0.0f))
        return;
    mFrameSecondsLeft -= seconds;
    mRunSeconds += double(seconds);
}

void LevelAccount::spendFrameInstructions(int64_t instructions)
{
    if (instructions > 0)
        mFrameInstructionsLeft -= instructions;
}

void LevelAccount::noteRunSkipped()
{
    // Every skip is counted, but only the first of a level prints.
    mSkippedRuns++;
    if (mSkipPrinted)
        return;
    mSkipPrinted = true;
    if (mInLoad)
        printText(TString("Scripts of ") + levelName(mLevelId) + " spent their load's time budget (" +
                  TString::fromFloat(loadSeconds, 2) + " s); the load's remaining runs are skipped\n");
    else
        printText(TString("Scripts of ") + levelName(mLevelId) + " spent a frame's time budget (" +
                  TString::fromFloat(frameSeconds, 2) + " s); the frame's remaining runs are skipped\n");
}

LevelAccount::LoadRuns::LoadRuns(LevelAccount& account, bool askedByLevel)
{
    // Leaving mAccount null makes the destructor do nothing. An inner load that went on would save
    // the load budget as the frame's and clear mInLoad before the outer load ends.
    if (askedByLevel || account.mInLoad)
        return;
    mAccount = &account;
    mFrameSecondsLeft = account.mFrameSecondsLeft;
    mFrameInstructionsLeft = account.mFrameInstructionsLeft;
    account.mInLoad = true;
    account.mFrameSecondsLeft = loadSeconds;
    account.mFrameInstructionsLeft = loadInstructions;
}

LevelAccount::LoadRuns::~LoadRuns()
{
    if (!mAccount)
        return;
    mAccount->mInLoad = false;
    // A frame with 0.1 s left when the load began has 0.1 s again, even if the load's runs took
    // 0.8 s; mRunSeconds keeps those 0.8 s.
    mAccount->mFrameSecondsLeft = mFrameSecondsLeft;
    mAccount->mFrameInstructionsLeft = mFrameInstructionsLeft;
}

// The room left is found by subtraction, so a huge request cannot overflow a sum: with 380 MB
// held, 4 MB more fits exactly and 5 MB is refused. Once takeMade has pushed the total past the
// cap the room is negative, and every positive charge fails.
bool LevelAccount::charge(Held kind, int64_t bytes, const char* what)
{
    // Nothing more is always taken, even by an account past its cap (content made past it).
    if (bytes == 0 || (bytes > 0 && bytes <= maxHeldBytes - mHeldBytes)) {
        mHeldBytes += bytes;
        mHeldByKind[int(kind)] += bytes;
        return true;
    }
    mRefusals++;
    if (!mRefusalPrinted) {
        mRefusalPrinted = true;
        printText(TString(what) + " refused: " + levelName(mLevelId) + " holds " +
                  TString::fromMegabytes(mHeldBytes, TString::Rounding::Up) + ", and a level may hold " +
                  int(maxHeldBytes >> 20) + " MB (" + heldName(kind) + " asked for " +
                  TString::fromMegabytes(bytes, TString::Rounding::Up) + " more)\n");
    }
    return false;
}

bool LevelAccount::chargeText(Held kind, int64_t textBytes, int64_t bytes, const char* what)
{
    // The length is tested before the sign of bytes, so an overlong text is refused even where it
    // would shrink what is held. This refusal leaves mRefusals unchanged.
    if (textBytes > maxTextBytes) {
        if (!mTextRefusalPrinted) {
            mTextRefusalPrinted = true;
            printText(TString(what) + " refused: " + levelName(mLevelId) + " gave a text of " +
                      static_cast<long long>(textBytes) + " bytes, and its texts are at most " +
                      static_cast<long long>(maxTextBytes) + " bytes (" + heldName(kind) + ")\n");
        }
        return false;
    }
    if (bytes < 0) {
        release(kind, -bytes);
        return true;
    }
    return charge(kind, bytes, what);
}

void LevelAccount::takeMade(Held kind, int64_t bytes)
{
    if (bytes <= 0)
        return;
    mHeldBytes += bytes;
    mHeldByKind[int(kind)] += bytes;
}

// Only the difference reaches the account: a holder at 100 brought to 160 takes 60, and brought to
// 40 after that gives back 120. Equal figures release 0, which does nothing.
void LevelAccount::holdMade(Held kind, int64_t& held, int64_t bytes)
{
    if (bytes > held)
        takeMade(kind, bytes - held);
    else
        release(kind, held - bytes);
    held = bytes;
}

TString LevelAccount::heldLine(Held kind) const
{
    return TString("it holds ") + TString::fromMegabytes(mHeldBytes, TString::Rounding::Up) + " (" + heldName(kind) +
           " " + TString::fromMegabytes(mHeldByKind[int(kind)], TString::Rounding::Up) + "), and a level may hold " +
           int(maxHeldBytes >> 20) + " MB";
}

void LevelAccount::releaseFrom(int64_t serial, Held kind, int64_t bytes)
{
    if (serial == mLevelSerial)
        release(kind, bytes);
}

void LevelAccount::release(Held kind, int64_t bytes)
{
    if (bytes <= 0)
        return;
    int64_t& ofKind = mHeldByKind[int(kind)];
    // The amount is limited by what the kind holds and then taken from both figures, so the total
    // stays the sum of the kinds: a kind holding 10 that is asked for 15 gives back 10.
    const int64_t released = bytes < ofKind ? bytes : ofKind;
    ofKind -= released;
    mHeldBytes -= released;
}
