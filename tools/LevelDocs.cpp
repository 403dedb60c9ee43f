/*
 * Fills two marked lines of a Markdown template with text generated from the program's own tables.
 * writeLevelDocs reads the template and makeLevelDocs passes it through replaceMarker once for
 * each marker, with appendElements drawing on the entity schemas and appendFunctions on the script
 * function sets. Both check those tables against the lists kept here. A mismatch prints an error
 * and travels up as false, then as an empty text, and writeLevelDocs returns before it touches the
 * output file.
 */
#include "tools/LevelDocs.h"

#include "core/files/FileReplace.h"
#include "core/streams/TFileInputStream.h"
#include "core/streams/TOutputStream.h"
#include "core/system/Print.h"
#include "document/DocEntity.h"
#include "document/EditorEntityType.h"
#include "document/EntityKinds.h"
#include "document/EntitySchema.h"
#include "script/ScriptFunctions.h"
#include "script/UiFunctions.h"

#include <cstring>

namespace {

// What each element is for, in a line: the schemas hold the properties, not the kinds' purpose. A kind
// the document reads without a line here stops the generator, so a new kind cannot go undocumented.
struct ElementSummary
{
    // Compared whole with the name editorTypeName gives, so it must be spelled exactly as that
    // name.
    const char* element;
    // Goes into the document as it stands, without passing through cell, so any Markdown or HTML
    // in it takes effect.
    const char* summary;
};

// The order here does not reach the document: sections follow the editor's type numbers, and this
// table is only searched by name.
const ElementSummary elementSummaries[] = {
    {"scene", "The root element of every level: the shadow volume's extent, and everything else inside it."},
    {"environment", "The sky, the sun, fog, exposure, wetness, rain and the ambience sound; one per level."},
    {"group", "Holds elements together: moves them as one, puts them in layers and overrides their properties."},
    {"compound", "Voxel shapes inside it are merged into one shape."},
    {"instance", "A prefab (another level file) placed here; its content is read in its place."},
    {"body", "A rigid body: the voxel shapes inside it move together; static unless dynamic. A part a hole "
             "cuts off a static body stays static while it touches another static body, and also when it reaches "
             "beyond the blast's region (the hole's box grown by 10 m across and 20 m up and down, and by as much "
             "again for each further body the hole cuts). To keep ground in place whatever happens to what "
             "stands on it, let it touch a static body tagged unbreakable, which no hole cuts: the first level's "
             "floor rests on a block of rock under its middle."},
    {"vox", "A voxel model read from a .vox file."},
    {"light", "A sphere, cone or area light."},
    {"spawnpoint", "Where the player starts, looking along its local +Z."},
    {"location", "A named point: rope ends, vehicle seats and exhausts, and places scripts look up."},
    {"enemy", "An enemy's place (no level of ours builds one yet)."},
    {"voxscript", "Voxels made by a voxel script from data/voxscript/; the script declares its own parameters."},
    {"joint", "A ball, hinge or prismatic joint between the shapes touching its point."},
    {"water", "A body of water: a box or a polygon of child vertex elements."},
    {"voxbox", "A box of voxels of one material, or filled from a brush model."},
    {"prismel", "A polygon of child vertex elements extruded into voxels."},
    {"rope", "A rope between its two child location elements."},
    {"boundary", "The level's edge: a polygon of child vertex elements the player cannot leave."},
    {"vehicle", "A vehicle: its body, wheels and the locations tagged for the driver, exhausts and lights."},
    {"wheel", "One wheel of the vehicle around it."},
    {"screen", "An in-world screen whose interface script draws its picture."},
    {"trigger", "A sphere, box or polygon region that scripts test; may play an ambience sound."},
    {"script", "Runs a level script from data/script/ with up to four parameters; its children are its own."},
};

// Null for an element without an entry, which appendElements turns into an error.
const char* summaryOf(const TString& element)
{
    for (const ElementSummary& entry : elementSummaries) {
        if (element == entry.element)
            return entry.summary;
    }
    return nullptr;
}

// A text as one cell of a Markdown table: no line breaks, no column bars, no markup.
TString cell(const TString& text)
{
    // The ampersand has to go first, or the "&lt;" made from "<" would become "&amp;lt;". The line
    // break goes last, or the brackets of its "<br>" would be escaped. So "a<b", a line break and
    // "c" give "a&lt;b<br>c".
    return text.replace("&", "&amp;", true)
        .replace("<", "&lt;", true)
        .replace(">", "&gt;", true)
        .replace("|", "\\|", true)
        .replace("\n", "<br>", true);
}

const char* kindText(int kind)
{
    // PropertyUnwritten is a flag combined with the kind. Left in, it would make a flagged boolean
    // or colour match neither test and be listed as text.
    const int meaning = kind & ~PropertyUnwritten;
    return meaning == PropertyBoolean ? "true/false" : meaning == PropertyColor ? "colour" : "text";
}

// Rows first .. end of schema's declarations.
void appendRows(TString& out, const EntitySchema& schema, int first)
{
    out += "| property | kind | default | what it does |\n|---|---|---|---|\n";
    // Starting at first leaves out inherited properties, which have a table of their own: with 4
    // in the base and 7 in the schema, rows 4 to 6 are written.
    for (int i = first; i < schema.declarations.count(); i++) {
        const PropertyDeclaration& declaration = schema.declarations[i];
        const TString* defaultText = schema.defaultOfDeclaration(i);
        out += "| `" + declaration.name + "` | " + kindText(declaration.kind) + " | ";
        // A missing default and an empty one both leave the cell blank, as a pair of backticks
        // around nothing is not a code span.
        if (defaultText && defaultText->length() > 0)
            out += "`" + cell(*defaultText) + "`";
        out += " | " + cell(declaration.help) + " |\n";
    }
}

// Whether schema begins with every declaration of base, in order.
bool extends(const EntitySchema& schema, const EntitySchema& base)
{
    // Also keeps the loop below from indexing past the end of the shorter schema. Equal counts
    // pass: a kind may add nothing to its base.
    if (schema.declarations.count() < base.declarations.count())
        return false;
    for (int i = 0; i < base.declarations.count(); i++) {
        // Only names and their order are compared, not kinds or defaults. That is enough for
        // callers to skip the first base.declarations.count() rows as already described.
        if (!(schema.declarations[i].name == base.declarations[i].name))
            return false;
    }
    return true;
}

// The elements' section: the properties every element has, those every voxel shape adds, then each kind
// the document reads with its own properties.
bool appendElements(TString& out)
{
    // Every kind's schema is made by its first construction.
    struct Kind
    {
        TString element;
        // Not owned. The schemas belong to the process, so the pointer stays good after the node
        // it was read from is deleted.
        const EntitySchema* schema;
        // Chooses the base whose properties are left out of the kind's own table: Shape if true,
        // Entity if not.
        bool shape;
    };
    TArray<Kind> kinds;
    for (int type = 0; type < EditorTypeCount; type++) {
        const TString& element = editorTypeName(type);
        // A node is built only to learn its schema and whether it is a shape. Types for which none
        // is created are skipped and need no summary.
        DocEntity* node = createEditorEntity(element);
        if (!node)
            continue;
        kinds.append(Kind{element, node->properties.schema, node->isShape()});
        delete node;
    }
    // Looked up after the loop, since constructing the kinds is what makes the schemas.
    const EntitySchema* entity = findEntitySchema("Entity");
    const EntitySchema* shape = findEntitySchema("Shape");
    if (!entity || !shape || !extends(*shape, *entity)) {
        printText("Error: the editor's base schemas \"Entity\" and \"Shape\" are not found\n");
        return false;
    }

    out += "### Every element\n\n";
    appendRows(out, *entity, 0);
    out += "\n### Every voxel shape\n\nThe elements made of voxels (";
    bool firstShape = true;
    for (const Kind& kind : kinds) {
        if (kind.shape) {
            out += TString(firstShape ? "" : ", ") + "`" + kind.element + "`";
            firstShape = false;
        }
    }
    out += ") also have these:\n\n";
    // Shape begins with Entity's declarations, as checked above, so its own start at Entity's
    // count.
    appendRows(out, *shape, entity->declarations.count());

    for (const Kind& kind : kinds) {
        const char* summary = summaryOf(kind.element);
        const EntitySchema& base = kind.shape ? *shape : *entity;
        if (!summary || !kind.schema || !extends(*kind.schema, base)) {
            printText("Error: the element \"" + kind.element +
                      "\" has no summary in tools/LevelDocs.cpp or does not extend its base schema\n");
            // Sections already appended to out do no harm, because replaceMarker drops the
            // generated text on failure.
            return false;
        }
        out += "\n### `<" + kind.element + ">`\n\n" + summary;
        // Cannot be negative after the extends test. A kind with 12 declarations over a base of 9
        // has 3 of its own, written from index 9; with none, a sentence stands in for an empty
        // table.
        const int own = kind.schema->declarations.count() - base.declarations.count();
        if (own == 0) {
            out += TString(kind.shape ? " Only the properties of every voxel shape.\n" : " Only the properties of every element.\n");
            continue;
        }
        out += "\n\n";
        appendRows(out, *kind.schema, base.declarations.count());
    }
    return true;
}

struct FunctionFamily
{
    const char* title;
    // Adds the family's functions to the set it is given; appendFunctions calls it with a fresh
    // set, so each section holds one family.
    void (*add)(ScriptFunctionSet& set);
    // The interface's functions exist only in interface scripts.
    bool interfaceOnly;
};

// The order here is the order of the sections in the document.
const FunctionFamily functionFamilies[] = {
    {"Registry, time and parameters", addValueFunctions, false},
    {"Commands", addCommandFunctions, false},
    {"Vectors, rotations and poses", addMathFunctions, false},
    {"Entities, tags and searches", addEntityFunctions, false},
    {"Rays, sight and water", addQueryFunctions, false},
    {"Bodies, shapes and joints", addBodyFunctions, false},
    {"Lights, locations and triggers", addLightFunctions, false},
    {"The player, vehicles and the camera", addPlayerFunctions, false},
    {"Sounds, particles, fire, explosions, shots, outlines and sprites", addEffectFunctions, false},
    {"Interface: draw state, layout, input and display modes", addUiLayoutFunctions, true},
    {"Interface: text, images, widgets and sounds", addUiDrawFunctions, true},
};

bool appendFunctions(TString& out)
{
    // Holds the name pointers, not copies, after the set that supplied them is gone, so the names
    // must outlive their set, as string literals do.
    TArray<const char*> listed;
    for (const FunctionFamily& family : functionFamilies) {
        ScriptFunctionSet set;
        family.add(set);
        out += TString(&family == functionFamilies ? "### " : "\n### ") + family.title + "\n\n";
        for (const ScriptFunction& function : set.functions) {
            // A null help becomes an empty text, which fails the test below and is reported like
            // any other malformed help.
            const TString help = function.help ? function.help : "";
            // The first ": " ends the call, so the parameter list must not contain one. For a
            // function Foo, "Foo(a, b): does x" gives the call "Foo(a, b)", and the description
            // starts two characters after its end, past the separator.
            const TString call = help.beforeFirst(": ");
            if (!call.startsWith(TString(function.name) + "(", true) || !call.endsWith(")", true) ||
                call.length() == help.length()) {
                printText(TString("Error: the help of ") + function.name + " does not begin with \"" + function.name +
                          "(...): \"\n");
                return false;
            }
            out += "- `" + call + "`: " + cell(help.substr(call.length() + 2)) + "\n";
            // Interface functions are documented but not counted, so a game function found only in
            // an interface family is still reported below.
            if (!family.interfaceOnly)
                listed.append(function.name);
        }
    }
    // Every function a level script has must be in the reference.
    for (const char* name : gameFunctionNames) {
        bool found = false;
        // Compares the characters, since equal names from two tables need not share an address.
        // The check runs one way: a listed function that gameFunctionNames lacks raises no error.
        for (const char* other : listed)
            found = found || std::strcmp(name, other) == 0;
        if (!found) {
            printText(TString("Error: the script function ") + name + " is in no family of tools/LevelDocs.cpp\n");
            return false;
        }
    }
    return true;
}

// text with the line holding only marker replaced by what append writes; false when the marker is missing
// or append fails.
bool replaceMarker(TString& text, const char* marker, bool (*append)(TString&))
{
    // The line break is part of the search, so a marker on the template's last line needs one
    // after it.
    const TString line = TString(marker) + "\n";
    const int at = text.find(line, 0, true);
    // Only the first match is examined, and it must start the text or follow a line break. Prose
    // above the real marker must therefore not end a line with the same word.
    if (at < 0 || (at > 0 && text.c_str()[at - 1] != '\n')) {
        printText(TString("Error: the level docs template has no line ") + marker + "\n");
        return false;
    }
    // Built apart from text, so a failing append leaves text unchanged.
    TString generated;
    if (!append(generated))
        return false;
    // The marker's own line break is removed with it, so the generated section has to end with
    // one, as both append functions see to.
    text = text.substr(0, at) + generated + text.substr(at + line.length());
    return true;
}

} // namespace

TString makeLevelDocs(const TString& templateText)
{
    TString text = templateText;
    // The first failure stops the work, so one run reports problems from one section only. The
    // second marker is searched for in text that already holds the element tables.
    if (!replaceMarker(text, "@ELEMENTS@", appendElements) || !replaceMarker(text, "@FUNCTIONS@", appendFunctions))
        return TString();
    return text;
}

bool readTextFile(const TString& path, TString& text)
{
    TFileInputStream file;
    if (!file.open(path.c_str()))
        return false;
    const int32_t size = file.size();
    if (size < 0)
        return false;
    TArray<char> bytes;
    bytes.resize(size);
    // An empty file skips the read and succeeds with an empty text, so callers can tell it from an
    // unreadable one by the result.
    if (size > 0 && !file.read(bytes.data(), uint64_t(size)))
        return false;
    // The size is passed because the bytes read have no terminator.
    text = TString(bytes.data(), size);
    return true;
}

bool writeLevelDocs(const TString& templatePath, const TString& outputPath)
{
    TString templateText;
    if (!readTextFile(templatePath, templateText)) {
        printText("Error: cannot read " + templatePath + "\n");
        return false;
    }
    const TString text = makeLevelDocs(templateText);
    // Nothing is printed here, as the step that failed has already named the cause. An empty
    // template also ends here, reported as a missing marker.
    if (text.length() == 0)
        return false;
    const bool written = writeFileReplacing(outputPath, [&text](TOutputStream& out) {
        return out.write(text.c_str(), uint64_t(text.length()));
    });
    if (!written)
        printText("Error: cannot write " + outputPath + "\n");
    return written;
}
