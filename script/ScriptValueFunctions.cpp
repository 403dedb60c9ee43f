// The script functions of registry values, time, tweened values and the script's parameters.
// A level's scripts write the registry within its level bounds (Registry::setLevelString); every script
// pays for the bytes its registry calls copy and the keys they compare out of its instruction budget.
#include "core/data/Registry.h"
#include "core/system/Print.h"
#include "game/Game.h"
#include "lua/TLuaArgs.h"
#include "lua/TLuaResult.h"
#include "lua/TLuaState.h"
#include "script/ScriptArguments.h"
#include "script/ScriptCore.h"
#include "script/ScriptFunctions.h"

namespace {

Registry* gameRegistry()
{
    return g_game ? g_game->registry() : nullptr;
}

// The registry when the calling host may change key: a level script may not touch the player's options.
// Keys are matched as the registry looks them up, in lower case.
Registry* writableRegistry(void* owner, const TString& key)
{
    ScriptCore& host = hostOf(owner);
    if (!host.mayWriteOptions) {
        const TString lower = key.toLower();
        if (lower == "options" || lower.startsWith("options.", true)) {
            if (!host.optionsRefusalPrinted)
                printText("A level script may not change the options: " + key + "\n");
            host.optionsRefusalPrinted = true;
            return nullptr;
        }
    }
    return gameRegistry();
}

// A registry call pays for its work out of the script's instruction budget: the bytes it copies (its key,
// the text it stores or reads) and the children its lookups compare, counted from its start, so that the
// game's own lookups in between cost the script nothing. A loop of calls with long texts or among many keys
// then ends with the budget, not with the memory or after minutes. The charge is made as the call ends.
struct RegistryCharge
{
    explicit RegistryCharge(const TLuaArgs& args) : L(args.L)
    {
        if (Registry* registry = gameRegistry())
            registry->takeLookupSteps();
    }
    ~RegistryCharge()
    {
        TLuaState::chargeBytes(L, bytes);
        if (Registry* registry = gameRegistry())
            TLuaState::chargeSteps(L, registry->takeLookupSteps());
    }
    RegistryCharge(const RegistryCharge&) = delete;
    RegistryCharge& operator=(const RegistryCharge&) = delete;

    lua_State* L;
    int64_t bytes = 0;
};

// Stores value at key as the calling host may: a level's script within the level bounds, the game's own
// scripts without them.
void store(void* owner, const TString& key, const TString& value)
{
    Registry* registry = writableRegistry(owner, key);
    if (!registry)
        return;
    if (hostOf(owner).mayWriteOptions)
        registry->setString(key, value);
    else
        registry->setLevelString(key, value, g_game->levelAccount());
}

void clearKey(void* owner, TLuaArgs& args, TLuaResult&)
{
    RegistryCharge cost(args);
    const TString key = args.getString(0);
    if (Registry* registry = writableRegistry(owner, key)) {
        if (hostOf(owner).mayWriteOptions)
            registry->clearKey(key);
        else
            registry->clearLevelKey(key, g_game->levelAccount());
    }
    cost.bytes += key.length();
}

void hasKey(void*, TLuaArgs& args, TLuaResult& result)
{
    RegistryCharge cost(args);
    const TString key = args.getString(0);
    Registry* registry = gameRegistry();
    result.pushBool(registry && registry->hasKey(key));
    cost.bytes += key.length();
}

void listKeys(void*, TLuaArgs& args, TLuaResult& result)
{
    RegistryCharge cost(args);
    const TString key = args.getString(0);
    TArray<TString> names;
    if (Registry* registry = gameRegistry())
        registry->listChildren(key, names);
    pushTextList(result, names);
    cost.bytes += key.length();
    for (const TString& name : names)
        cost.bytes += name.length();
}

void setInt(void* owner, TLuaArgs& args, TLuaResult&)
{
    RegistryCharge cost(args);
    const TString key = args.getString(0);
    store(owner, key, TString() + args.getInt(1));
    cost.bytes += key.length();
}

void getInt(void*, TLuaArgs& args, TLuaResult& result)
{
    RegistryCharge cost(args);
    const TString key = args.getString(0);
    Registry* registry = gameRegistry();
    result.pushInt(registry ? registry->getInt(key) : 0);
    cost.bytes += key.length();
}

void setFloat(void* owner, TLuaArgs& args, TLuaResult&)
{
    RegistryCharge cost(args);
    const TString key = args.getString(0);
    store(owner, key, TString::fromFloat(args.getNumber(1), 5));
    cost.bytes += key.length();
}

void getFloat(void*, TLuaArgs& args, TLuaResult& result)
{
    RegistryCharge cost(args);
    const TString key = args.getString(0);
    Registry* registry = gameRegistry();
    result.pushNumber(registry ? registry->getFloat(key) : 0.0f);
    cost.bytes += key.length();
}

void setBool(void* owner, TLuaArgs& args, TLuaResult&)
{
    RegistryCharge cost(args);
    const TString key = args.getString(0);
    store(owner, key, args.getBool(1) ? "1" : "0");
    cost.bytes += key.length();
}

void getBool(void*, TLuaArgs& args, TLuaResult& result)
{
    RegistryCharge cost(args);
    const TString key = args.getString(0);
    Registry* registry = gameRegistry();
    result.pushBool(registry && registry->getBool(key));
    cost.bytes += key.length();
}

void setString(void* owner, TLuaArgs& args, TLuaResult&)
{
    RegistryCharge cost(args);
    const TString key = args.getString(0);
    const TString value = args.getString(1);
    store(owner, key, value);
    cost.bytes += int64_t(key.length()) + value.length();
}

void getString(void*, TLuaArgs& args, TLuaResult& result)
{
    RegistryCharge cost(args);
    const TString key = args.getString(0);
    Registry* registry = gameRegistry();
    const TString value = registry ? registry->getString(key) : TString();
    result.pushString(value);
    cost.bytes += int64_t(key.length()) + value.length();
}

void getTime(void* owner, TLuaArgs&, TLuaResult& result)
{
    result.pushNumber(hostOf(owner).time);
}

void getTimeStep(void* owner, TLuaArgs&, TLuaResult& result)
{
    result.pushNumber(hostOf(owner).timeStep);
}

void setValue(void* owner, TLuaArgs& args, TLuaResult&)
{
    hostOf(owner).setValue(args.getString(0), args.getNumber(1), args.getString(2), args.getNumber(3));
}

void getIntParam(void* owner, TLuaArgs& args, TLuaResult& result)
{
    const TString fallback = TString() + args.getInt(1);
    result.pushInt(hostOf(owner).getParameter(args.getString(0), fallback).toInt());
}

void getFloatParam(void* owner, TLuaArgs& args, TLuaResult& result)
{
    const TString fallback = TString::fromFloat(args.getNumber(1), 5);
    result.pushNumber(hostOf(owner).getParameter(args.getString(0), fallback).toFloat());
}

void getBoolParam(void* owner, TLuaArgs& args, TLuaResult& result)
{
    const TString fallback = args.getBool(1) ? "true" : "false";
    result.pushBool(hostOf(owner).getParameter(args.getString(0), fallback) == "true");
}

void getStringParam(void* owner, TLuaArgs& args, TLuaResult& result)
{
    result.pushString(hostOf(owner).getParameter(args.getString(0), args.getString(1)));
}

const ScriptFunction valueFunctions[] = {
    {"ClearKey", clearKey, "ClearKey(key): removes a registry key and everything below it."},
    {"HasKey", hasKey, "HasKey(key): whether the registry holds the key."},
    {"ListKeys", listKeys, "ListKeys(key): a table of the names of the key's children."},
    {"SetInt", setInt, "SetInt(key, value): stores an integer in the registry."},
    {"GetInt", getInt, "GetInt(key): the registry's integer at key (0 when it has none)."},
    {"SetFloat", setFloat, "SetFloat(key, value): stores a number in the registry."},
    {"GetFloat", getFloat, "GetFloat(key): the registry's number at key (0 when it has none)."},
    {"SetBool", setBool, "SetBool(key, value): stores true or false in the registry."},
    {"GetBool", getBool, "GetBool(key): the registry's boolean at key (false when it has none)."},
    {"SetString", setString, "SetString(key, text): stores a text in the registry."},
    {"GetString", getString, "GetString(key): the registry's text at key (\"\" when it has none)."},
    {"GetTime", getTime, "GetTime(): the script's clock in seconds since it started."},
    {"GetTimeStep", getTimeStep, "GetTimeStep(): the length of the current step in seconds."},
    {"SetValue", setValue,
     "SetValue(name, value, easing, duration): moves the script's global name to value over duration seconds."},
    {"GetIntParam", getIntParam, "GetIntParam(name, default): the script entity's parameter as an integer."},
    {"GetFloatParam", getFloatParam, "GetFloatParam(name, default): the script entity's parameter as a number."},
    {"GetBoolParam", getBoolParam, "GetBoolParam(name, default): the script entity's parameter as a boolean."},
    {"GetStringParam", getStringParam, "GetStringParam(name, default): the script entity's parameter as a text."},
};

} // namespace

void addValueFunctions(ScriptFunctionSet& set)
{
    set.add(valueFunctions);
}
