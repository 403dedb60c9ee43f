// core/system/Print.h
// The one log channel: messages for a person, written unchanged to standard output. Messages carry their
// own "\n" and are built whole by TString concatenation before the call.
// Threads: may be called from any thread; lines from different threads may interleave.
#pragma once

class TString;

void printText(const TString& text);
