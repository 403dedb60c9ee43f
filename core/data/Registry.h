// core/data/Registry.h
// The one store of settings and state values: a tree of text values addressed by dotted keys such as
// "options.gfx.fov". The game publishes state into it, scripts read and write it, the options live under
// "options" and the player's progress under "savegame"; those two subtrees are loaded from and saved to
// registry files. Every value is text; numbers and booleans ("1"/"0") are converted on the way.
// Keys are lower-cased (ASCII) and split at "."; an empty part inside a key or at its start is a part, an
// empty last part is dropped, and the empty key is the root. Names read from files keep their case, so a
// node with capitals in its name is never found through a key.
// Change flags tell the owner when a subtree needs saving: creating a node or changing a value flags the
// node and every ancestor; a successful save clears the saved subtree. A flagged node's ancestors are
// always flagged, so flagging stops at the first flagged ancestor.
// A level's scripts write through setLevelString and clearLevelKey, which hold each key, each value and
// what the level adds in all to the bounds below and charge it to the level's account; the game's own
// writes are never refused. Each node remembers what a level paid for it, so that clearing a key gives
// back only that: a key the game wrote or loaded gives the level nothing.
// Cost: lookups lower-case and split the key and walk child lists linearly (takeLookupSteps counts the
// children compared); the trees are small. Adding a key costs its length, however deep it is.
// Threads: main thread only; no locks.
#pragma once
#include "core/containers/TArray.h"
#include "core/text/TString.h"

#include <cstdint>

class LevelAccount;

struct RegistryNode
{
    RegistryNode* parent = nullptr;
    TString name;
    TString value;
    RegistryNode* nextSibling = nullptr;
    RegistryNode* firstChild = nullptr;
    // Something in this node or below it changed since it was last saved.
    bool changed = false;
    // A level's write created the node: it counts as one of the level's keys.
    bool levelAdded = false;
    // The bytes a level paid for the node's name (when it created it) and for the value it last wrote,
    // in the unit of its account (see RegistryWriteAccount).
    int32_t levelNameBytes = 0;
    int32_t levelValueBytes = 0;

    // Flags this node and every ancestor up to the root (up to the first one flagged already).
    void markChanged();
    // Clears the flag of this node and of all its descendants. Iterative: any depth costs no stack.
    void clearChanged();
    // The first direct child with exactly that name, or null.
    RegistryNode* findChild(const TString& childName) const;
};

// Nodes a level's scripts added, and the bytes of their names and values, net of what their clears
// removed (never below 0). Under "savegame" the bytes are those the nodes take in the progress file:
// indentation, markup and escaped values (an "&" takes five), so the bound is the file's growth.
struct RegistryWriteAccount
{
    int64_t keys = 0;
    int64_t bytes = 0;

    void add(int64_t addedKeys, int64_t addedBytes);
};

// What levels' scripts have added to the registry: under "savegame" since the game started, whatever
// levels wrote it (the progress outlives the scene and the level, so a restart, a quick load, a refused
// load or another level must not give a new allowance for it), and elsewhere since the running level
// last loaded (the scene's clear removes those; the keys a quick load restores are added again).
struct RegistryLevelWrites
{
    TString levelId;
    RegistryWriteAccount progress;
    RegistryWriteAccount scene;
    bool refusalPrinted = false; // one line a load for every refusal
};

class Registry
{
public:
    // Bounds of a level's writes, far past what any level needs (its values are flags, counters, names
    // and short texts): a key of at most 256 bytes and 32 parts, a value of at most 64 KiB, and at most
    // 10,000 keys and 16 MiB added in all while the level runs; children are found by a walk of their
    // siblings, so 10,000 keys below one parent still cost a write only some microseconds.
    static constexpr int maxLevelKeyBytes = 256;
    static constexpr int maxLevelKeyParts = 32;
    static constexpr int maxLevelValueBytes = 64 * 1024;
    static constexpr int64_t maxLevelAddedKeys = 10000;
    static constexpr int64_t maxLevelAddedBytes = int64_t(16) << 20;
    // The progress file is written whole and flushed to the disk at each save: what all levels of a run
    // add there takes at most this many bytes of the file, which keeps a save's own work near 2 ms.
    // bench/ProgressFileBench.cpp (Release, ext4 on a virtual disk, load about 30 on 8 cores) measured one
    // save at 0.6 ms of processor time for 20 KB, 0.8 ms for 69 KB, 1.5-2.2 ms for 260 KB, 3.9-4.4 ms for
    // 1 MB, 13-14 ms for 4 MB and 55-60 ms for 16 MB; the two flushes add about 10 ms at any size (11-16 ms
    // in all below 100 KB, 25-32 ms at 260 KB, 300-460 ms at 16 MB). No size brings a save in every frame
    // under 5 ms, so saves are spaced a second apart: a level changing one progress key every frame costs
    // the frames of that second about 0.5 ms each on average.
    static constexpr int64_t maxLevelProgressFileBytes = int64_t(256) << 10;

    Registry();
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // The node at key; null when it is absent and create is false. Created nodes are appended as last
    // children, flagged changed with their ancestors.
    RegistryNode* findNode(const TString& key, bool create);

    // Absent keys give "", 0, 0.0 and false, and create nothing.
    TString getString(const TString& key) const;
    int getInt(const TString& key) const;
    float getFloat(const TString& key) const;
    // True only for the value "1".
    bool getBool(const TString& key) const;
    bool hasKey(const TString& key) const;
    bool isChanged(const TString& key) const;

    // Create the node when needed; a value that differs from the stored one flags the node and its
    // ancestors changed. Numbers are stored as "%i" and as five decimals with trailing zeros cut down to
    // one digit after the point ("2.0", "0.33333"); booleans as "1" and "0".
    void setString(const TString& key, const TString& value);
    void setInt(const TString& key, int value);
    void setFloat(const TString& key, float value);
    void setBool(const TString& key, bool value);

    // Removes the node and its subtree and flags its ancestors; nothing for an absent key or the root.
    void clearKey(const TString& key);

    // setString for a level's script, or for text the game copies from the level's content: false, with
    // nothing changed, for a key past maxLevelKeyBytes or maxLevelKeyParts, a value past
    // maxLevelValueBytes, a write that would take what the level added past maxLevelAddedKeys or
    // maxLevelAddedBytes (or, under "savegame", what levels added in this run past
    // maxLevelProgressFileBytes), or one the level's account refuses. The bytes are charged to account
    // as Held::Registry. The first refusal of a level prints one line.
    bool setLevelString(const TString& key, const TString& value, LevelAccount& account);
    // clearKey for a level's script: what levels paid for in the removed subtree is given back to the
    // registry's accounts and to account, and nothing more.
    void clearLevelKey(const TString& key, LevelAccount& account);
    // Whether key is within maxLevelKeyBytes and maxLevelKeyParts, as every key a level may write is.
    static bool fitsLevelKey(const TString& key);
    // The children that lookups compared since the last call, and the count starts again: a lookup among
    // many siblings is work a script pays for.
    int64_t takeLookupSteps();
    // The level levelId loads (the scene was just cleared): what it adds outside "savegame" starts at
    // nothing, what levels added under "savegame" earlier in this run still counts, and its first refusal
    // prints again.
    void startLevelWrites(const TString& levelId);
    const RegistryLevelWrites& levelWrites() const { return mLevelWrites; }
    // Appends the names of the node's direct children in order; nothing when it is absent.
    void listChildren(const TString& key, TArray<TString>& out) const;
    // Appends the dotted key of every node below the root, depth first, parents before children.
    void listAllKeys(TArray<TString>& out) const;

    // Replaces the subtree at key by the first element of the registry file at path, filed under key
    // exactly as given; loaded nodes start unchanged. The subtree is removed even when the load fails.
    // False when the file is missing, is not XML, has another root element than "registry", or a
    // version below "0.4.0". A file that exists but fails to load gets one printed line naming it and the
    // reason, and is kept as path + ".bad" when it is first saved over.
    bool load(const TString& key, const TString& path);
    // Writes the top-level node named exactly key to path (an empty "registry" element when there is
    // none). The file is written under path + ".tmp", flushed to the disk and renamed over path only once
    // it is complete, then the folder is flushed, so a failed save or a power loss leaves the old file or
    // the new one whole; the subtree's change flags are cleared only on success.
    // Nodes whose names are not XML names, and nodes that would lie deeper in the file than
    // TXmlReader::maxDepth, are left out of the file with their subtrees, with one warning for each rule
    // for those that changed, so the file always loads again.
    bool save(const TString& key, const TString& path);

    // Prints a subtree through printText, two blanks of indentation per level: "name: value".
    void dump(const RegistryNode* node, int depth) const;
    void dumpAll() const;

private:
    // The node at key without creating anything.
    RegistryNode* find(const TString& key) const;
    // Prints the level's refusal line unless one was printed this level.
    void refuseLevelWrite(const TString& line);

    RegistryNode* mRoot;
    // Files that exist but failed to load, until they are kept aside by a save over them.
    TArray<TString> mUnloadableFiles;
    RegistryLevelWrites mLevelWrites;
    mutable int64_t mLookupSteps = 0; // counted by const lookups too: it is no part of the tree's state
};
