// Random bytes as the text of editor properties: every parser of a property value (numbers, vectors,
// colours, rotations, voxel and metre texts, group assignments, element and material names) must read
// it without crashing or reading past it, and the texts written from what it read must read back.
#include "document/EditorEntityType.h"
#include "document/EntityKinds.h"
#include "document/EntitySchema.h"
#include "document/PropertyRef.h"
#include "voxel/MaterialName.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// A number written by the float append reads back within its fifth decimal.
void checkReadBack(float written, float read)
{
    if (std::isfinite(written))
        check(std::fabs(read - written) <= 6e-6f + std::fabs(written) * 1e-6f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const TString text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const int numbers = text.tokenCount();

    // One document for the whole run; each input replaces its document.
    static EditorDocument* const document = new EditorDocument;
    document->clearTree();
    DocEntity* scene = createEditorEntity("scene");
    document->root = scene;
    DocEntity* group = createEditorEntity("group");
    DocEntity* box = createEditorEntity("voxbox");
    group->parent = scene;
    scene->children.append(group);
    box->parent = group;
    group->children.append(box);

    PropertySet& p = box->properties;
    p.set("color", text);
    check(p.getOwn("color") == text.c_str());
    PropertyRef color{&p, "color"};
    (void)color.toVec4();
    const TColor c = color.toColor();
    check(numbers >= 4 || c.a == 1.0f);
    (void)color.toVec2();
    const TQuat q = color.toQuat();

    PropertyRef pos{&p, "pos"};
    const TVec3 written = color.toVec3();
    pos.setVec3(written);
    const TVec3 read = pos.toVec3();
    checkReadBack(written.x, read.x);
    checkReadBack(written.y, read.y);
    checkReadBack(written.z, read.z);

    PropertyRef rot{&p, "rot"};
    rot.setQuat(q);
    check(p.getOwn("rot").tokenCount() == 3);
    box->rebuild(document->previewSources());

    check(EditorDocument::metresToVoxelText(text).tokenCount() == numbers);
    check(voxelTextToMetres(text).tokenCount() == numbers);
    p.set("pos", text);
    document->current = box;
    document->fillPropertyBuffers();

    // A group assignment "name=value" reaches the box when the box declares the name.
    group->properties.set("prop0", text);
    document->applyGroupOverrides(scene);
    const TString assignment = group->properties.getOwn("prop0");
    const int equals = assignment.find("=", 0, true);
    if (equals > 0) {
        const TString name = assignment.substr(0, equals);
        const TString value = assignment.substr(equals + 1);
        if (value.length() > 0 && p.schema->find(name.c_str()) >= 0 &&
            p.getOwn(name.c_str()).length() == 0)
            check(p.get(name.c_str()) == value.c_str());
    }

    const int type = editorTypeFromName(text);
    check(type >= 0 && type < EditorTypeCount);
    check(type == 0 || editorTypeName(type) == text.c_str());
    DocEntity* made = createEditorEntity(text);
    check((made != nullptr) == (type >= EditorScene && type != EditorShape));
    document->deleteEntity(made);

    const int kind = materialIndexFromName(text);
    check(kind == 0 || materialName(kind) == text.c_str());

    document->reset();
    return 0;
}
