#include "script/Script.h"

#include "core/data/StateStream.h"
#include "core/files/AssetName.h"
#include "core/files/DataPath.h"
#include "core/text/TStringPair.h"
#include "game/Game.h"

bool Script::load()
{
    const TString levelId = g_game ? g_game->levelId() : TString();
    core.levelAccount = g_game ? &g_game->levelAccount() : nullptr;
    return core.load(dataPath(levelId, "script/" + fileName));
}

void Script::writeState(BinaryWriter& writer)
{
    StateStream out(writer);
    visitState(out);
    core.saveState(writer);
}

void Script::visitState(StateStream& stream)
{
    Entity::visitState(stream);
    stream.field(fileName);
    // The parameter table is stored as a list of pairs.
    TArray<TStringPair> pairs;
    if (!stream.reading()) {
        for (const auto& pair : core.parameters)
            pairs.append({pair.key, pair.value});
    }
    stream.list(pairs, maxParameters, [](StateStream& s, TStringPair& pair) {
        s.field(pair.name);
        s.field(pair.value);
    });
    if (stream.reading()) {
        core.parameters.clear();
        for (const TStringPair& pair : pairs)
            core.parameters.set({pair.name, pair.value});
    }
}

void Script::readState(BinaryReader& reader)
{
    StateStream in(reader);
    visitState(in);
    fileName = checkedAssetName(fileName, "a level script");
    if (reader.failed())
        return;
    // The state record goes in even when the script is missing, so the rest of the file stays readable.
    load();
    core.restoreState(reader);
}
