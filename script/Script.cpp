#include "script/Script.h"

#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"
#include "core/files/AssetName.h"
#include "core/files/DataPath.h"
#include "game/Game.h"

bool Script::load()
{
    const TString levelId = g_game ? g_game->levelId : TString();
    return core.load(dataPath(levelId, "script/" + fileName));
}

void Script::writeState(BinaryWriter& writer)
{
    Entity::writeState(writer);
    writer.writeString(fileName);
    writer.writeInt32(core.parameters.count());
    for (const auto& pair : core.parameters) {
        writer.writeString(pair.key);
        writer.writeString(pair.value);
    }
    core.saveState(writer);
}

void Script::readState(BinaryReader& reader)
{
    Entity::readState(reader);
    reader.readString(fileName);
    fileName = checkedAssetName(fileName, "a level script");
    int32_t count = 0;
    reader.readCount(count, maxParameters);
    core.parameters.clear();
    for (int32_t i = 0; i < count && !reader.failed(); i++) {
        TString key, value;
        reader.readString(key);
        reader.readString(value);
        core.parameters.set({key, value});
    }
    if (reader.failed())
        return;
    // The state record goes in even when the script is missing, so the rest of the file stays readable.
    load();
    core.restoreState(reader);
}
