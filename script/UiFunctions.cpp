/*
 * Registers both halves of the Ui functions, layout before drawing.
 */
#include "script/UiFunctions.h"

void registerUiFunctions(TLuaState& lua)
{
    registerUiLayoutFunctions(lua);
    registerUiDrawFunctions(lua);
}
