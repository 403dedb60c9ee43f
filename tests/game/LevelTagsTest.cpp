// tests/game/LevelTagsTest.cpp
// The order global finds return a level's tagged entities in, as a level author meets it: the tags of the
// level file in document order, a new tag at the end, and a removed tag's place taken by the list's last
// entry, whether the tag goes by RemoveTag or with its entity by Delete.
#include "game/SmallLevel.h"

#include "game/Scene.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class LevelTags : public SmallLevel
{
protected:
    std::string global(const char* name) { return firstScript()->core.lua.getGlobalString(name).c_str(); }
};

TEST_F(LevelTags, globalFindsFollowTheTagListsOrder)
{
    // The list as the file sets it: a.t a.u a.v b.x c.x d.x e.x f.x.
    loadWithScript("tags", "40 20 40",
                   R"(<body tags="t u v"/><body tags="x=b"/><body tags="x=c"/><body tags="x=d"/>)"
                   R"(<body tags="x=e"/><body tags="x=f"/>)",
                   // The "x" values of the bodies FindBodies('x', true) finds, in its order.
                   "function found() local s = '' for _, b in ipairs(FindBodies('x', true)) do\n"
                   "  s = s .. GetTagValue(b, 'x') end return s end\n"
                   "function init()\n"
                   "  inFile = found()\n"
                   "  a, b = FindBody('u', true), FindBodies('x', true)[1]\n"
                   // b's x goes: the list's last entry (f's) takes its place.
                   "  RemoveTag(b, 'x')\n"
                   "  afterRemove = found()\n"
                   // a goes with its three tags (once init ends), from its first: the list's last entries
                   // take their places in turn (e's, then d's, then c's).
                   "  Delete(a)\n"
                   "end\n"
                   "function tick()\n"
                   "  if afterDelete then return end\n"
                   "  afterDelete = found()\n"
                   "  SetTag(FindBodies('x', true)[1], 'x', 'E')\n"
                   "  SetTag(b, 'x', 'b')\n"
                   "  afterSet = found()\n"
                   "end\n");
    steppedFrames(1);
    EXPECT_EQ(global("inFile"), "bcdef");
    EXPECT_EQ(global("afterRemove"), "fcde");
    EXPECT_EQ(global("afterDelete"), "edcf");
    // A new value keeps the tag's place; a new tag goes at the end.
    EXPECT_EQ(global("afterSet"), "Edcfb");
}

} // namespace
