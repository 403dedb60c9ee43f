/*
 * Builds the nodes of a level document and gives them the properties an author can edit.
 * createEditorEntity turns an element name into an editor type, its switch picks the class, and
 * make constructs the node on the heap or in the caller's blocks. Constructors run from the base
 * down, so a vox node declares the Shape rows before the Vox rows. The tables hold constant names,
 * defaults and help, while each node keeps its own properties. Nodes come out unattached and not
 * yet rebuilt, so what rebuild makes is still absent. A new kind needs a constructor and a case in
 * the switch.
 */
#include "document/EntityKinds.h"

#include "document/EntitySchema.h"
#include "document/PropertyRow.h"

namespace {

// Each kind's own rows, in the order the editor lists them. The help texts stay word for word as level
// authors have always read them.
const PropertyRow shapeRows[] = {
    {"desc", "", PropertyText,
     "Text description"},
    {"texture", "", PropertyText,
     "Texture tile 0-15. Optional second argument is texture weight 0.0-1.0)"},
    {"density", "1.0", PropertyText,
     "Density scaling. Scale default density for all materials in shape by this factor. Use to make "
     "objects lighter or heavier."},
    {"strength", "1.0", PropertyText,
     "Strength scaling. Higher value makes shape break less."},
    {"collide", "true", PropertyBoolean,
     "Toggle collision detection for this shape"},
    {"prop", "false", PropertyBoolean,
     "Make this shape a separate, dynamic body. This is just just a convenience, not having to create a "
     "separate body for every dynamic prop in the level."},
};

// The default of "dynamic" is empty text, unlike the other boolean rows, which start as "true" or
// "false". Code that reads it has to expect a third value besides those two.
const PropertyRow bodyRows[] = {
    {"dynamic", "", PropertyBoolean,
     "Set to true for a movable body"},
    {"desc", "", PropertyText,
     "Text description"},
};

// Values are text in the form a level file holds, so several numbers share one row: "40 100 0.9 4"
// is fog start 40, end 100, amount 0.9 and exponent 4, and their order is part of the format. The
// two shadow rows work together as well: a "sunSpread" of 0.05 blurs 5 cm per metre, which over
// the default "sunLength" of 32 comes to 1.6 m.
const PropertyRow environmentRows[] = {
    {"skybox", "cloudy.dds", PropertyText,
     "The dds file used as skybox. Search path is data/env."},
    {"skyboxtint", "1 1 1", PropertyColor,
     "The sky box color tint"},
    {"skyboxbrightness", "1.0", PropertyText,
     "The sky box brightness scale"},
    {"skyboxrot", "0.0", PropertyText,
     "The sky box rotation around y axis. Use this to determine angle of sun shadows."},
    {"ambient", "1.0", PropertyText,
     "Determines how much the skybox will light up the scene."},
    {"fogColor", "1 1 1", PropertyColor,
     "Color used for distance fog"},
    {"fogParams", "40 100 0.9 4", PropertyText,
     "Four fog parameters: fog start, fog end, fog amount, fog exponent (higher gives steeper falloff "
     "along y axis)"},
    {"sunBrightness", "0", PropertyText,
     "Light contribution by sun (gives directional shadows)"},
    {"sunColorTint", "1 1 1", PropertyColor,
     "Color tint of sunlight. Multiplied with brightest spot in skybox."},
    {"sunDir", "auto", PropertyText,
     "Direction of sunlight. A value of zero will point from brightest spot in skybox"},
    {"sunSpread", "0", PropertyText,
     "Divergence of sunlight as a fraction. A value of 0.05 will blur shadows 5 cm per meter"},
    {"sunLength", "32", PropertyText,
     "Maximum length of sunlight shadows. AS low as possible for best performance."},
    {"sunFogScale", "1.0", PropertyText,
     "Volumetric fog caused by sunlight"},
    {"sunGlare", "1.0", PropertyText,
     "Sun glare scaling"},
    {"exposure", "0 10", PropertyText,
     "Limits for automatic exposure, min max"},
    {"brightness", "1", PropertyText,
     "Desired scene brightness that controls automatic exposure. Set higher for brighter scene."},
    {"wetness", "0", PropertyText,
     "Base wetness"},
    {"puddleamount", "0", PropertyText,
     "Puddle coverage. Fraction between zero and one."},
    {"puddlesize", "0.5", PropertyText,
     "Puddle size"},
    {"rain", "0", PropertyText,
     "Amount of rain"},
    {"nightlight", "true", PropertyBoolean,
     "If set to false, all lights tagged night will be removed."},
    {"ambience", "outdoor/field.ogg", PropertyText,
     "Environment sound path [volume]"},
};

// The override rows are numbered because a schema finds only the first declaration of a name, so
// four rows called "prop" would act as one. An override goes by property name and not by kind:
// "scale=2" reaches the voxel size of a vox and the intensity of a light in the same group. Keep
// that in mind when giving a new row a name another kind already uses.
const PropertyRow groupRows[] = {
    {"layer", "", PropertyText,
     "One or more layers for this group"},
    {"prop0", "", PropertyText,
     "Override parameter in group. Example dynamic=true will set any parameter named dynamic of every "
     "entity in this group to true"},
    {"prop1", "", PropertyText,
     ""},
    {"prop2", "", PropertyText,
     ""},
    {"prop3", "", PropertyText,
     ""},
};

const PropertyRow instanceRows[] = {
    {"file", "", PropertyText,
     "Load prefab instance"},
};

// "collide" is also a Shape row, with the opposite default. The two don't meet in one node, as
// DocJoint derives straight from DocEntity, but a group override of "collide" reaches joints and
// shapes alike.
const PropertyRow jointRows[] = {
    {"type", "ball", PropertyText,
     "ball, hinge or prismatic"},
    {"size", "0.1", PropertyText,
     "The joint attachment point search radius"},
    {"rotstrength", "0.0", PropertyText,
     "Rotational strength of joint. Set to zero for freely rotating joint."},
    {"rotspring", "0.5", PropertyText,
     "Springyness of joint. Set to zero for pure damper. Keep below one to stay stable."},
    {"collide", "false", PropertyBoolean,
     "Allow collisions between jointed shapes"},
    {"limits", "", PropertyText,
     "Optional min and max angle of hinge rotation"},
    {"sound", "false", PropertyBoolean,
     "Joint makes sound"},
};

// How many numbers "size" holds depends on "type": one radius for a sphere or cone, width and
// height for an area light. "angle" and "penumbra" matter for a cone only, so with the default
// "sphere" their values have no bearing.
const PropertyRow lightRows[] = {
    {"type", "sphere", PropertyText,
     "Type of light source. Can be sphere, cone or area"},
    {"color", "1 1 1", PropertyColor,
     "Light color RGB value. Do not include intensity here. All values should be in between zero and one."},
    {"scale", "1", PropertyText,
     "Light intensity"},
    {"angle", "90", PropertyText,
     "Cone angle in the case of a cone light type"},
    {"penumbra", "10", PropertyText,
     "Penumbra angle in the case of a cone type"},
    {"size", "0.1", PropertyText,
     "Light radius in case of sphere of cone. Width and height in case of area light. Specified in meters."},
    {"reach", "0.0", PropertyText,
     "Maximum reach of light source in meters. Set to zero for automatic."},
    {"unshadowed", "0.0", PropertyText,
     "A small distance in meters that is always unshadowed. Useful to avoid shadows from a nearby light "
     "fixture and/or emissive light surface."},
    {"fogscale", "1", PropertyText,
     "Volumetric fog amount"},
    {"fogiter", "1", PropertyText,
     "Quality of volumetric fog. Usually leave at one. For very bright and important lights, you may set "
     "increase it to avoid flickering."},
    {"sound", "", PropertyText,
     "path [volume]"},
    {"glare", "0", PropertyText,
     "Glare amount"},
};

// "strength" and "size" share their names with rows of other kinds but have their own meaning
// here: a negative strength makes the rope unbreakable by load, so code must not clamp it to zero.
const PropertyRow ropeRows[] = {
    {"size", "0.2", PropertyText,
     "Rope attachment point radius"},
    {"color", "0 0 0", PropertyText,
     "Rope color"},
    {"slack", "0.0", PropertyText,
     "Desired slack. Can be negative for more tension."},
    {"strength", "1.0", PropertyText,
     "Rope strength. Negative is infinite."},
    {"maxstretch", "0.0", PropertyText,
     "Rope breaks if stretching more than this"},
};

const PropertyRow sceneRows[] = {
    {"shadowVolume", "100 25 100", PropertyText,
     "World bounds in meters. Everything inside this volume cast shadows. Keep as small as possible."},
};

const PropertyRow screenRows[] = {
    {"size", "0.9, 0.5", PropertyText,
     "width height"},
    {"bulge", "0.08", PropertyText,
     "bulge height at center"},
    {"resolution", "640 480", PropertyText,
     "render resolution"},
    {"script", "", PropertyText,
     "script location relative data folder"},
    {"enabled", "false", PropertyBoolean,
     "screen enabled from start"},
    {"interactive", "false", PropertyBoolean,
     "can player interact with screen"},
    {"emissive", "1", PropertyText,
     "emissiveness"},
    {"fxraster", "0", PropertyText,
     "raster line effect"},
    {"fxca", "0", PropertyText,
     "chromatic abberation effect"},
    {"fxnoise", "0", PropertyText,
     "noise effect"},
    {"fxglitch", "0", PropertyText,
     "glitch effect"},
};

// Four fixed text slots stand for the script's parameters, numbered so that each has a name of its
// own. A voxel script does it differently and keeps named parameters outside its properties.
const PropertyRow scriptRows[] = {
    {"file", "", PropertyText,
     ""},
    {"param0", "", PropertyText,
     ""},
    {"param1", "", PropertyText,
     ""},
    {"param2", "", PropertyText,
     ""},
    {"param3", "", PropertyText,
     ""},
};

// The default "size" of one number fits the default "sphere". When "type" changes,
// DocTrigger::rebuild brings the text into the form the new type needs, such as "10 10 10", so the
// count of numbers can't be taken from this table.
const PropertyRow triggerRows[] = {
    {"type", "sphere", PropertyText,
     "Geometry type: sphere, box or polygon"},
    {"size", "10", PropertyText,
     ""},
    {"sound", "", PropertyText,
     "Ambience sound file <path> [volume]"},
    {"soundramp", "2.0", PropertyText,
     "Sound rampup distance (meters)"},
};

// Most numbers here are factors around 1.0 or fractions from zero to one, but "topspeed" is an
// absolute speed in km/h. "sound" takes a preset name with an optional pitch behind it, so its
// text can't be compared whole with "medium".
const PropertyRow vehicleRows[] = {
    {"driven", "false", PropertyBoolean,
     ""},
    {"sound", "medium", PropertyText,
     "Sound preset (small, medium, truck, v8), optional pitch"},
    {"spring", "1.0", PropertyText,
     "Stiffness of suspension spring"},
    {"damping", "1.0", PropertyText,
     "Suspension damping"},
    {"topspeed", "70.0", PropertyText,
     "Top speed in km/h"},
    {"acceleration", "1.0", PropertyText,
     "Combine with strength to control how fast the car accelerates."},
    {"strength", "1.0", PropertyText,
     "Engine strength"},
    {"antispin", "0.0", PropertyText,
     "Prevent wheels from spinning during acceleration. between zero and one."},
    {"antiroll", "0.0", PropertyText,
     "Prevent vehicle from tipping over. Similar to lowering the center of mass, but looks less weird"},
    {"difflock", "0.0", PropertyText,
     "Differential control. Zero is open differential, one is fully locked. Use zero for regular cars, "
     "one for heavy vehicles."},
    {"steerassist", "0.0", PropertyText,
     "Arcade steering. This improves handling a lot. Should normally never be more than 1.0"},
    {"friction", "1.3", PropertyText,
     "Tire friction. For most cars leave as is. For small cars and sports car, increase slightly."},
};

// These rows follow the Shape rows in a vox node, so none may repeat a Shape name: the schema
// lookup returns the first declaration, and a second "density" here would never be found. The same
// holds for the other kinds derived from DocShape.
const PropertyRow voxRows[] = {
    {"file", "", PropertyText,
     "Magicavoxel .vox file. Search path data/vox"},
    {"object", "", PropertyText,
     "Vox file sub object"},
    {"scale", "1", PropertyText,
     "Voxel scaling. Use for background objects only with disabled collisions."},
};

// "size" has a default, yet a node without a size of its own takes the brush's size in
// DocVoxBox::rebuild. Reading the default alone would therefore give the wrong box for such a
// node. "material" counts only while no brush is given.
const PropertyRow voxBoxRows[] = {
    {"size", "50 30 20", PropertyText,
     "Size in voxels"},
    {"brush", "", PropertyText,
     "Magicavoxel file to use as brush or 3D texture"},
    {"object", "", PropertyText,
     "Brush file subobject, if any"},
    {"offset", "0 0 0", PropertyText,
     "Offset into voxel brush, in voxels along x, y and z"},
    {"material", "none", PropertyText,
     "Set material if no brush is given. Should be one of glass, wood, masonry, plaster, metal, "
     "heavymetal, rock, dirt, foliage, unphysical"},
    {"color", "1 1 1", PropertyColor,
     "Color tint, RGB values between zero and one"},
    {"pbr", "0 0 0 0", PropertyText,
     "Additinal PBR properties - reflectivity, shinyness, metalness and emissive. Emissive is in range "
     "0-32, the others in range 0-1"},
};

// Only the script's path is a property. The parameters differ from script to script, so they can't
// be rows of a table shared by the whole kind; DocVoxScript holds them in parameters and
// parameterValues.
const PropertyRow voxScriptRows[] = {
    {"file", "", PropertyText,
     ""},
};

// "extrude" counts voxels along "axis", so the default is one voxel thick. As with the size of a
// voxel box, a node that sets no value of its own takes the brush's extent along that axis when
// rebuilt.
const PropertyRow prismelRows[] = {
    {"brush", "", PropertyText,
     "Magicavoxel file to use as brush or 3D texture"},
    {"object", "", PropertyText,
     "Brush subobject, if any"},
    {"offset", "0 0 0", PropertyText,
     "Offset into voxel brush, in voxels along x, y and z"},
    {"axis", "z", PropertyText,
     "Extrusion axis as seen in vox file. For floors this is z, for walls it is y"},
    {"extrude", "1", PropertyText,
     "Extrution along axis"},
};

// "size" covers X and Z only, and the vertical extent is the separate "depth", measured downwards.
// With "type" set to "polygon" the outline comes from the node's vertices instead of "size".
const PropertyRow waterRows[] = {
    {"type", "box", PropertyText,
     "Geometry type: box or polygon"},
    {"size", "1000 1000", PropertyText,
     "Size in meters along X and Z axes. Only applicable to box"},
    {"depth", "10", PropertyText,
     "Depth along negative y axis"},
    {"wave", "0.5", PropertyText,
     "Large wave amount"},
    {"ripple", "0.5", PropertyText,
     "Small wave amount"},
    {"motion", "0.5", PropertyText,
     "Sideways motion amount"},
    {"foam", "0.5", PropertyText,
     "Foam amount"},
};

// With the defaults a wheel neither drives nor steers, so a vehicle needs at least one wheel with
// "drive" set to move by its engine. "travel" is a minimum and a maximum: "-0.1 0.1" lets the
// wheel move 0.2 along Y in all.
const PropertyRow wheelRows[] = {
    {"drive", "0.0", PropertyText,
     "Control how much of the engine power is applied to wheel. Normally 0.0 or 1.0."},
    {"steer", "0.0", PropertyText,
     "Control steering of wheel. Usually 1.0 for front wheels and 0.0 for rest. Can be negative for rear "
     "wheel steering."},
    {"travel", "-0.1 0.1", PropertyText,
     "Suspension travel distance from normal position, min max along Y axis."},
};

} // namespace

// Passes the concrete kind's type on to DocEntity, so a vox node reports EditorVox and not a
// general shape type. The Shape rows are declared here, before the body of the derived constructor
// runs, which puts them ahead of the kind's own rows.
DocShape::DocShape(int type) : DocEntity(type)
{
    // The schema name is a string literal, as findEntitySchema first compares addresses and turns
    // to the text only when no address matches. A name built at run time would still be found, but
    // by the slower search.
    declareRows(properties, "Shape", shapeRows);
}

DocScene::DocScene() : DocEntity(EditorScene)
{
    declareRows(properties, "Scene", sceneRows);
}

DocEnvironment::DocEnvironment() : DocEntity(EditorEnvironment)
{
    declareRows(properties, "Environment", environmentRows);
}

DocGroup::DocGroup() : DocEntity(EditorGroup)
{
    declareRows(properties, "Group", groupRows);
}

// Has no rows of its own but still declares its name, so that the kind has a schema apart from
// plain "Shape". Its editable rows are those of its bases.
DocCompound::DocCompound() : DocShape(EditorCompound)
{
    declareRows(properties, "Compound");
}

DocInstance::DocInstance() : DocEntity(EditorInstance)
{
    declareRows(properties, "Instance", instanceRows);
}

DocBody::DocBody() : DocEntity(EditorBody)
{
    declareRows(properties, "Body", bodyRows);
}

DocVox::DocVox() : DocShape(EditorVox)
{
    declareRows(properties, "Vox", voxRows);
}

DocLight::DocLight() : DocEntity(EditorLight)
{
    declareRows(properties, "Light", lightRows);
}

DocSpawnPoint::DocSpawnPoint() : DocEntity(EditorSpawnPoint)
{
    declareRows(properties, "SpawnPoint");
}

DocLocation::DocLocation() : DocEntity(EditorLocation)
{
    declareRows(properties, "Location");
}

DocEnemy::DocEnemy() : DocEntity(EditorEnemy)
{
    declareRows(properties, "Enemy");
}

DocVoxScript::DocVoxScript() : DocShape(EditorVoxScript)
{
    declareRows(properties, "VoxScript", voxScriptRows);
}

// Frees the voxels of the last run; before the script first ran, result is null and the delete
// does nothing. Only the list held at that moment is freed, so code that replaces result has to
// delete the old list or hand it on first.
DocVoxScript::~DocVoxScript()
{
    delete result;
}

// Looks for the declaration first and for a value second, so a value left over from a parameter
// the script no longer declares is ignored. With "width" declared as "8", the result is "8" until
// parameterValues holds "width"; after that it is the stored text.
TString DocVoxScript::getParameter(const TString& name) const
{
    for (const TStringTriple& parameter : parameters) {
        if (parameter.name == name) {
            // Presence decides, not content: a stored empty text is returned as it is and does not
            // fall back to the default.
            const THashMap<TString, TString>::Pair* value = parameterValues.find(name);
            return value ? value->value : parameter.value;
        }
    }
    // A caller can't tell this from a declared parameter whose text is empty.
    return TString();
}

DocJoint::DocJoint() : DocEntity(EditorJoint)
{
    declareRows(properties, "Joint", jointRows);
}

DocWater::DocWater() : DocEntity(EditorWater)
{
    declareRows(properties, "Water", waterRows);
}

// Reads "type" at each call, so switching a water from polygon to box hides the points without
// clearing them, and switching back shows them again. The pointer leads into this node: callers
// must check for null and not keep it beyond the node's life. The constructor adds no points, so
// the outline can be empty until rebuild supplies the starting square.
TArray<TVec2, 16>* DocWater::polygonVertices()
{
    return properties.get("type") == "polygon" ? &vertices : nullptr;
}

DocVoxBox::DocVoxBox() : DocShape(EditorVoxBox)
{
    declareRows(properties, "VoxBox", voxBoxRows);
}

DocPrismel::DocPrismel() : DocShape(EditorPrismel)
{
    declareRows(properties, "Prismel", prismelRows);
    // The corners go round the square in order, one side of length 2 after another, as neighbours
    // in the list are joined by an edge. Swapping two of them would make the outline cross itself.
    vertices.append(TVec2(-1.0f, -1.0f));
    vertices.append(TVec2(1.0f, -1.0f));
    vertices.append(TVec2(1.0f, 1.0f));
    vertices.append(TVec2(-1.0f, 1.0f));
}

DocRope::DocRope() : DocEntity(EditorRope)
{
    declareRows(properties, "Rope", ropeRows);
}

DocBoundary::DocBoundary() : DocEntity(EditorBoundary)
{
    declareRows(properties, "Boundary");
    // Adjacent corners again, here 200 m apart. Unlike water and trigger outlines, this one exists
    // from construction on and does not depend on a "type".
    vertices.append(TVec2(-100.0f, -100.0f));
    vertices.append(TVec2(100.0f, -100.0f));
    vertices.append(TVec2(100.0f, 100.0f));
    vertices.append(TVec2(-100.0f, 100.0f));
}

DocVehicle::DocVehicle() : DocEntity(EditorVehicle)
{
    declareRows(properties, "Vehicle", vehicleRows);
}

DocWheel::DocWheel() : DocEntity(EditorWheel)
{
    declareRows(properties, "Wheel", wheelRows);
}

DocScreen::DocScreen() : DocEntity(EditorScreen)
{
    declareRows(properties, "Screen", screenRows);
}

DocTrigger::DocTrigger() : DocEntity(EditorTrigger)
{
    declareRows(properties, "Trigger", triggerRows);
}

// Same rule as for water: null unless "type" is exactly "polygon", with the points kept while
// another type is chosen.
TArray<TVec2, 16>* DocTrigger::polygonVertices()
{
    return properties.get("type") == "polygon" ? &vertices : nullptr;
}

DocScript::DocScript() : DocEntity(EditorScript)
{
    declareRows(properties, "Script", scriptRows);
}

namespace {

// Gives the switch below one place that decides where a node's memory comes from. The kind's
// default constructor runs either way, so both nodes start with the same rows and members.
template <class Kind>
DocEntity* make(EntityBlocks* blocks)
{
    // A kind with a member of stricter alignment would be placed wrongly in a block, so it stops
    // the build here instead of failing at run time.
    static_assert(alignof(Kind) <= 16, "entity blocks align objects to 16 bytes");
    // The first form calls the allocation function that takes an EntityBlocks, so the memory is
    // drawn from the caller's blocks; the second is an ordinary heap allocation.
    return blocks ? new (*blocks) Kind : new Kind;
}

} // namespace

DocEntity* createEditorEntity(const TString& elementName)
{
    return createEditorEntity(elementName, nullptr);
}

// The name is turned into a type once, and the type alone selects the class. The caller must check
// for null before using the node, since the element name may come from a file and match no kind.
DocEntity* createEditorEntity(const TString& elementName, EntityBlocks* blocks)
{
    switch (editorTypeFromName(elementName)) {
    case EditorScene:
        return make<DocScene>(blocks);
    case EditorEnvironment:
        return make<DocEnvironment>(blocks);
    case EditorGroup:
        return make<DocGroup>(blocks);
    case EditorCompound:
        return make<DocCompound>(blocks);
    case EditorInstance:
        return make<DocInstance>(blocks);
    case EditorBody:
        return make<DocBody>(blocks);
    case EditorVox:
        return make<DocVox>(blocks);
    case EditorLight:
        return make<DocLight>(blocks);
    case EditorSpawnPoint:
        return make<DocSpawnPoint>(blocks);
    case EditorLocation:
        return make<DocLocation>(blocks);
    case EditorEnemy:
        return make<DocEnemy>(blocks);
    case EditorVoxScript:
        return make<DocVoxScript>(blocks);
    case EditorJoint:
        return make<DocJoint>(blocks);
    case EditorWater:
        return make<DocWater>(blocks);
    case EditorVoxBox:
        return make<DocVoxBox>(blocks);
    case EditorPrismel:
        return make<DocPrismel>(blocks);
    case EditorRope:
        return make<DocRope>(blocks);
    case EditorBoundary:
        return make<DocBoundary>(blocks);
    case EditorVehicle:
        return make<DocVehicle>(blocks);
    case EditorWheel:
        return make<DocWheel>(blocks);
    case EditorScreen:
        return make<DocScreen>(blocks);
    case EditorTrigger:
        return make<DocTrigger>(blocks);
    case EditorScript:
        return make<DocScript>(blocks);
    // Takes in unknown names as well as types that have no class to build. A newly added type
    // without a case also ends here, and its elements would then yield null with no other sign.
    default:
        return nullptr;
    }
}
