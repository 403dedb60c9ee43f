// The five targets every G-buffer program writes, added before the program's own source: albedo, the
// world normal, the material, the screen motion and the linear depth, at the locations the G-buffer's
// frame buffer binds them. A program writes all five, else the driver leaves a target undefined. No
// define lines here: a program's defines rewrite the first matching line of every source, includes too.

#ifdef FRAGMENT
layout(location=0) out vec4 oColor;
layout(location=1) out vec4 oNormal;
layout(location=2) out vec4 oMaterial;
layout(location=3) out vec4 oMotion;
layout(location=4) out vec4 oDepth;
#endif
