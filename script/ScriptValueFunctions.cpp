// The script functions of registry values, time, tweened values and the script's parameters.
#include "core/data/Registry.h"
#include "core/system/Print.h"
#include "game/Game.h"
#include "lua/TLuaArgs.h"
#include "lua/TLuaResult.h"
#include "script/ScriptArguments.h"
#include "script/ScriptCore.h"
#include "script/ScriptFunctions.h"

namespace {

Registry* gameRegistry()
{
    return g_game ? g_game->registry : nullptr;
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

void clearKey(void* owner, TLuaArgs& args, TLuaResult&)
{
    if (Registry* registry = writableRegistry(owner, args.getString(0)))
        registry->clearKey(args.getString(0));
}

void hasKey(void*, TLuaArgs& args, TLuaResult& result)
{
    Registry* registry = gameRegistry();
    result.pushBool(registry && registry->hasKey(args.getString(0)));
}

void listKeys(void*, TLuaArgs& args, TLuaResult& result)
{
    TArray<TString> names;
    if (Registry* registry = gameRegistry())
        registry->listChildren(args.getString(0), names);
    pushTextList(result, names);
}

void setInt(void* owner, TLuaArgs& args, TLuaResult&)
{
    if (Registry* registry = writableRegistry(owner, args.getString(0)))
        registry->setInt(args.getString(0), args.getInt(1));
}

void getInt(void*, TLuaArgs& args, TLuaResult& result)
{
    Registry* registry = gameRegistry();
    result.pushInt(registry ? registry->getInt(args.getString(0)) : 0);
}

void setFloat(void* owner, TLuaArgs& args, TLuaResult&)
{
    if (Registry* registry = writableRegistry(owner, args.getString(0)))
        registry->setFloat(args.getString(0), args.getNumber(1));
}

void getFloat(void*, TLuaArgs& args, TLuaResult& result)
{
    Registry* registry = gameRegistry();
    result.pushNumber(registry ? registry->getFloat(args.getString(0)) : 0.0f);
}

void setBool(void* owner, TLuaArgs& args, TLuaResult&)
{
    if (Registry* registry = writableRegistry(owner, args.getString(0)))
        registry->setBool(args.getString(0), args.getBool(1));
}

void getBool(void*, TLuaArgs& args, TLuaResult& result)
{
    Registry* registry = gameRegistry();
    result.pushBool(registry && registry->getBool(args.getString(0)));
}

void setString(void* owner, TLuaArgs& args, TLuaResult&)
{
    if (Registry* registry = writableRegistry(owner, args.getString(0)))
        registry->setString(args.getString(0), args.getString(1));
}

void getString(void*, TLuaArgs& args, TLuaResult& result)
{
    Registry* registry = gameRegistry();
    result.pushString(registry ? registry->getString(args.getString(0)) : TString());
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
