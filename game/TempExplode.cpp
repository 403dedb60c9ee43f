/*
 * Gives Scene::explode an empty body, so calling it changes nothing.
 */
#include "game/Scene.h"
void Scene::explode(const TVec3&, float) {} // TEMP
