#include "script/Script.h"

#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"
#include "core/files/AssetName.h"

void Script::writeState(BinaryWriter& writer)
{
    Entity::writeState(writer);
    writer.writeString(fileName);
    writer.writeInt32(parameters.count());
    for (const auto& pair : parameters) {
        writer.writeString(pair.key);
        writer.writeString(pair.value);
    }
}

void Script::readState(BinaryReader& reader)
{
    Entity::readState(reader);
    reader.readString(fileName);
    int32_t count = 0;
    reader.readCount(count, maxParameters);
    parameters.clear();
    for (int32_t i = 0; i < count && !reader.failed(); i++) {
        TString key, value;
        reader.readString(key);
        reader.readString(value);
        parameters.set({key, value});
    }
    fileName = checkedAssetName(fileName, "a level script");
}
