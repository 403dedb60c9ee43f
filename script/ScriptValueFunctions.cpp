// The script functions of registry values, time, tweened values and the script's parameters.
#include "core/data/Registry.h"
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

void clearKey(void*, TLuaArgs& args, TLuaResult&)
{
    if (Registry* registry = gameRegistry())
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

void setInt(void*, TLuaArgs& args, TLuaResult&)
{
    if (Registry* registry = gameRegistry())
        registry->setInt(args.getString(0), args.getInt(1));
}

void getInt(void*, TLuaArgs& args, TLuaResult& result)
{
    Registry* registry = gameRegistry();
    result.pushInt(registry ? registry->getInt(args.getString(0)) : 0);
}

void setFloat(void*, TLuaArgs& args, TLuaResult&)
{
    if (Registry* registry = gameRegistry())
        registry->setFloat(args.getString(0), args.getNumber(1));
}

void getFloat(void*, TLuaArgs& args, TLuaResult& result)
{
    Registry* registry = gameRegistry();
    result.pushNumber(registry ? registry->getFloat(args.getString(0)) : 0.0f);
}

void setBool(void*, TLuaArgs& args, TLuaResult&)
{
    if (Registry* registry = gameRegistry())
        registry->setBool(args.getString(0), args.getBool(1));
}

void getBool(void*, TLuaArgs& args, TLuaResult& result)
{
    Registry* registry = gameRegistry();
    result.pushBool(registry && registry->getBool(args.getString(0)));
}

void setString(void*, TLuaArgs& args, TLuaResult&)
{
    if (Registry* registry = gameRegistry())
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
    {"ClearKey", clearKey},
    {"HasKey", hasKey},
    {"ListKeys", listKeys},
    {"SetInt", setInt},
    {"GetInt", getInt},
    {"SetFloat", setFloat},
    {"GetFloat", getFloat},
    {"SetBool", setBool},
    {"GetBool", getBool},
    {"SetString", setString},
    {"GetString", getString},
    {"GetTime", getTime},
    {"GetTimeStep", getTimeStep},
    {"SetValue", setValue},
    {"GetIntParam", getIntParam},
    {"GetFloatParam", getFloatParam},
    {"GetBoolParam", getBoolParam},
    {"GetStringParam", getStringParam},
};

} // namespace

void addValueFunctions(ScriptFunctionSet& set)
{
    set.add(valueFunctions);
}
