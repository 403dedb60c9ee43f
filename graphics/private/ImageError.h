// graphics/private/ImageError.h
// The one line an image reader prints when it refuses data: "<kind> error in <name>: <reason>", naming
// the file the caller read, or "<kind> error: <reason>" when the caller gave no name. Internal to graphics/.
#pragma once

class TString;

// name may be null or empty.
void printImageError(const char* kind, const TString* name, const char* reason);
